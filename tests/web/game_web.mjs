// The browser build end to end, in Debian's chromium driven by puppeteer-core: the page served
// on 127.0.0.1, its frames compared with the desktop's (larch_web_reference renders them from
// the game's own draws), the overlay's text boxes, a walk to a tree and its collection, the
// chunk files in IndexedDB, keys released on blur, the canvas following the page's size, a
// screenshot, a refused second tab, Esc, a reload that continues the world, and failures of the
// storage said on the page. Every wait is for a condition, with a timeout.
//
//   node game_web.mjs --page build/web/page --reference larch_web_reference --atlas tiles.png
//                     [--screenshot-out shot.png]
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, serve} from './support.mjs';

const OVERLAY_ROWS = 65;  // the overlay's three lines fill rows 5 to 64
// The message lines (a first start's "F1: keys") show in the bottom rows for a few seconds; the
// desktop's reference frames are drawn from the tiles alone.
const MESSAGE_ROWS = 40;
const CHUNKS_DIR = '/data/worlds/test_world/chunks/';
const REFUSED = 'already running in another tab';

function args() {
    const out = {};
    const argv = process.argv.slice(2);
    for (let i = 0; i < argv.length; i += 2) {
        out[argv[i].replace(/^--/, '')] = argv[i + 1];
    }
    for (const needed of ['page', 'reference', 'atlas']) {
        if (!out[needed]) {
            throw new Error(`missing --${needed}`);
        }
    }
    return out;
}

function check(condition, message) {
    if (!condition) {
        throw new Error(message);
    }
}

// Opens the page with frames 1 and 2 kept, and records what the game prints.
async function openGame(browser, url) {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 720});
    await page.evaluateOnNewDocument(() => {
        window.Module = {captureFrames: [1, 2]};
    });
    const lines = {out: [], err: []};
    page.on('console', message => {
        (message.type() === 'error' ? lines.err : lines.out).push(message.text());
        step(`page: ${message.text()}`);
    });
    page.on('pageerror', error => lines.err.push(error.message));
    page.lines = lines;
    await page.goto(url);
    return page;
}

async function waitRunning(page, frames) {
    await page.waitForFunction(
        n => document.body.dataset.state !== 'loading' && Module.larchPage &&
             Module.larchPage.frames >= n && Module.larchPage.captured[2] !== undefined,
        {timeout: 20000}, frames);
    const state = await page.evaluate(() => document.body.dataset.state);
    check(state === 'running', `the page is "${state}", not running: ${page.lines.err.join('; ')}`);
}

// Pixels of captured frame `frame` that differ from the reference, below the overlay.
async function compareFrame(page, frame, referenceFile, plan) {
    const reference = fs.readFileSync(referenceFile).toString('base64');
    return page.evaluate((n, base64, width, height, firstRow, lastRows) => {
        const got = Module.larchPage.captured[n];
        if (!got || got.width !== width || got.height !== height) {
            return {error: `frame ${n} is ${got ? got.width + ' x ' + got.height : 'missing'}`};
        }
        const text = atob(base64);
        const want = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) {
            want[i] = text.charCodeAt(i);
        }
        let differing = 0;
        const first = [];
        for (let y = firstRow; y < height - lastRows; ++y) {
            for (let x = 0; x < width; ++x) {
                const i = (y * width + x) * 4;
                const d = got.data;
                if (d[i] !== want[i] || d[i + 1] !== want[i + 1] || d[i + 2] !== want[i + 2]) {
                    ++differing;
                    if (first.length < 5) {
                        first.push(`(${x}, ${y}) is ${d.subarray(i, i + 3).join(',')}, ` +
                                   `desktop ${want.subarray(i, i + 3).join(',')}`);
                    }
                }
            }
        }
        return {differing, first};
    }, frame, reference, plan.width, plan.height, OVERLAY_ROWS, MESSAGE_ROWS);
}

async function expectFrame(page, frame, referenceFile, plan, what) {
    const result = await compareFrame(page, frame, referenceFile, plan);
    check(!result.error, `${what}: ${result.error}`);
    check(result.differing === 0,
          `${what}: ${result.differing} pixels differ from the desktop's: ${result.first.join('; ')}`);
}

// Taps a key until the game shows `done`: a tap is read only in a frame where the player is
// ready to move, and the one read makes exactly one step (or one action).
async function tapUntil(page, code, what, done, ...args) {
    for (let attempt = 0; attempt < 20; ++attempt) {
        await page.keyboard.down(code);
        await page.keyboard.up(code);
        try {
            await page.waitForFunction(done, {timeout: 400, polling: 'raf'}, ...args);
            return;
        } catch {
            // the tap came while the player was cooling down; again
        }
    }
    throw new Error(`${what}: never happened`);
}

// Keeps the next frame's pixels; its number.
async function captureNext(page) {
    const n = await page.evaluate(() => {
        const next = Module.larchPage.frames + 1;
        Module.larchPage.capture.push(next);
        return next;
    });
    await page.waitForFunction(k => Module.larchPage.captured[k] !== undefined, {timeout: 5000}, n);
    return n;
}

// The RGB bytes of a rectangle of captured frame n, row by row.
async function region(page, n, x, y, width, height) {
    return page.evaluate((k, left, top, w, h) => {
        const frame = Module.larchPage.captured[k];
        const out = [];
        for (let row = top; row < top + h; ++row) {
            for (let column = left; column < left + w; ++column) {
                const i = (row * frame.width + column) * 4;
                out.push(frame.data[i], frame.data[i + 1], frame.data[i + 2]);
            }
        }
        return out.join(',');
    }, n, x, y, width, height);
}

async function position(page) {
    return page.evaluate(() => (Module.larchPage.texts.find(t => t.startsWith('POS: ')) || '').split(' : ')[0]);
}

async function framesLater(page, count) {
    const now = await page.evaluate(() => Module.larchPage.frames);
    await page.waitForFunction((n, c) => Module.larchPage.frames >= n + c, {timeout: 10000}, now, count);
}

// The chunk files as IndexedDB holds them (IDBFS: one record per path), base64 by name.
async function chunkFiles(page) {
    return page.evaluate(prefix => new Promise((resolve, reject) => {
        const open = indexedDB.open('/data');
        open.onerror = () => reject(new Error(`cannot open IndexedDB "/data": ${open.error}`));
        open.onsuccess = () => {
            const db = open.result;
            const range = IDBKeyRange.bound(prefix, prefix + '\uffff');
            const transaction = db.transaction('FILE_DATA');
            const store = transaction.objectStore('FILE_DATA');
            const keys = store.getAllKeys(range);
            const values = store.getAll(range);
            transaction.oncomplete = () => {
                try {
                    const files = {};
                    keys.result.forEach((key, i) => {
                        // IDBFS keeps a file's bytes as an Int8Array.
                        const c = values.result[i].contents;
                        const bytes = new Uint8Array(c.buffer, c.byteOffset, c.length);
                        let text = '';
                        for (const byte of bytes) {
                            text += String.fromCharCode(byte);
                        }
                        files[key.slice(prefix.length)] = btoa(text);
                    });
                    db.close();
                    resolve(files);
                } catch (error) {
                    reject(error);
                }
            };
            transaction.onerror = () => reject(new Error(`cannot read IndexedDB "/data": ${transaction.error}`));
        };
    }), CHUNKS_DIR);
}

// Every chunk file in IndexedDB holds generate_chunk's bytes, but the collected tree's.
function expectChunkFiles(files, reference) {
    const names = Object.keys(files).sort();
    check(names.length >= 25, `IndexedDB holds ${names.length} chunk files, not the 25 around the player`);
    for (const name of names) {
        check(/^-?\d+_-?\d+\.chunk$/.test(name), `IndexedDB holds ${name}, not a chunk file`);
        const collected = path.join(reference, 'collected', name);
        const expected = fs.readFileSync(fs.existsSync(collected) ? collected
                                                                   : path.join(reference, 'generated', name));
        const got = Buffer.from(files[name], 'base64');
        check(got.equals(expected), `${name} in IndexedDB differs from the desktop's file`);
    }
}

const step = process.env.LARCH_WEB_VERBOSE ? (what => console.log(`web.game: ${what}`)) : (() => {});

async function main() {
    const options = args();
    for (const file of ['index.html', 'larch.js', 'larch.wasm', 'tiles.png', 'DejaVuSansMono.ttf']) {
        check(fs.existsSync(path.join(options.page, file)),
              `${options.page}/${file} is missing: build the page first (cmake --build --preset web)`);
    }
    const reference = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-'));
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-profile-'));
    const {server, url} = await serve(options.page);
    let browser;
    try {
        execFileSync(options.reference, [reference, options.atlas], {stdio: ['ignore', 'ignore', 'inherit']});
        const plan = JSON.parse(fs.readFileSync(path.join(reference, 'plan.json'), 'utf8'));
        browser = await launchChromium(profile);

        step('reference made');
        // The first frames of a fresh world: pixels as the desktop's.
        const game = await openGame(browser, url);
        await waitRunning(game, 2);
        const firstFrameMs = await game.evaluate(() => Module.larchPage.firstFrameMs);
        await expectFrame(game, 1, path.join(reference, 'frame1.rgba'), plan, 'first frame');
        await expectFrame(game, 2, path.join(reference, 'frame2.rgba'), plan, 'second frame');

        step('first frames compared');
        // The overlay's lines in the desktop's boxes: SDL2_ttf sets DejaVu Sans Mono for 20-pixel
        // lines at 17 points, 10 pixels per character, 20 rows high.
        const overlay = await game.evaluate(() => ({texts: Module.larchPage.texts, boxes: Module.larchPage.textBoxes}));
        // After them at most the hint of a first start, which this is.
        check(overlay.texts.length === 3 || (overlay.texts.length === 4 && overlay.texts[3] === 'F1: keys'),
              `the overlay drew ${overlay.texts.length} lines: ${overlay.texts.join(' | ')}`);
        [[5, 5], [5, 25], [10, 45]].forEach(([x, y], i) => {
            const want = [x, y, 10 * overlay.texts[i].length, 20].join(',');
            check(overlay.boxes[i].join(',') === want,
                  `"${overlay.texts[i]}" is drawn in ${overlay.boxes[i]}, not the desktop's ${want}`);
        });

        // The walk, one tap per step, and the tree.
        const shows = want => Module.larchPage.texts.some(t => t.startsWith(want));
        for (let i = 0; i < plan.keys.length; ++i) {
            const [x, y] = plan.path[i];
            await tapUntil(game, plan.keys[i], `step ${i + 1} to (${x}, ${y})`, shows, `POS: [${x},${y}]`);
            if (i === 0) {
                // Start-up generated the chunks around the player: they reach IndexedDB with no
                // tile change to hurry them (the page stores them half a second after).
                const deadline = Date.now() + 3000;
                let stored = 0;
                while ((stored = Object.keys(await chunkFiles(game)).length) < 25 && Date.now() < deadline) {
                    await framesLater(game, 6);
                }
                check(stored >= 25, `${stored} chunk files reached IndexedDB 3 s after the first step, not 25`);
            }
        }
        step('walked');

        await tapUntil(game, plan.arrow, `collecting the tree at (${plan.tree})`,
                       line => [...document.querySelectorAll('#messages .out')].some(e => e.textContent === line),
                       plan.tree_line);
        step('tree line seen');
        check(game.lines.out.includes(plan.tree_line), `the game did not print "${plan.tree_line}"`);
        // Stored before the next frame: one frame later IndexedDB has it.
        const after = await game.evaluate(() => Module.larchPage.frames);
        await game.waitForFunction(n => Module.larchPage.frames > n, {timeout: 5000}, after);
        step('frame after the tree');
        expectChunkFiles(await chunkFiles(game), reference);
        if (options['screenshot-out']) {
            await game.screenshot({path: options['screenshot-out']});
        }

        step('tree collected, files checked');

        // Keys held when the page loses focus are released: a held D stops stepping.
        const [treeX, treeY] = plan.tree;
        await game.keyboard.down('KeyD');
        await game.waitForFunction(want => Module.larchPage.texts.some(t => t.startsWith(want)),
                                   {timeout: 5000}, `POS: [${treeX + 2},${treeY}]`);
        await game.evaluate(() => window.dispatchEvent(new Event('blur')));
        await framesLater(game, 2);
        const stopped = await position(game);
        await framesLater(game, 40);  // two thirds of a second: three steps' time
        check(await position(game) === stopped, `a held key kept stepping after blur: ${stopped}, then ${await position(game)}`);
        await game.keyboard.up('KeyD');

        // The canvas follows the page's size, and the camera centres the player in it.
        const wide = await region(game, await captureNext(game), 608, 328, 64, 64);
        await game.setViewport({width: 1000, height: 600});
        await game.waitForFunction(() => Module.canvas.width === 1000 && Module.canvas.height === 600, {timeout: 5000});
        await framesLater(game, 2);
        const narrow = await region(game, await captureNext(game), 468, 268, 64, 64);
        check(narrow === wide, 'after the resize the player is not drawn in the middle of the canvas');
        await game.setViewport({width: 1280, height: 720});
        step('blur and resize');

        // F12 saves the frame as a PNG in the page's storage, encoded without libpng.
        await tapUntil(game, 'F12', 'a screenshot',
                       () => [...document.querySelectorAll('#messages .out')].some(e => e.textContent.startsWith('Saved screenshot ')));
        const shot = await game.evaluate(async () => {
            const line = [...document.querySelectorAll('#messages .out')].find(e => e.textContent.startsWith('Saved screenshot '));
            const bytes = Module.FS.readFile('/' + line.textContent.slice('Saved screenshot '.length));
            const image = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));
            return {signature: Array.from(bytes.slice(0, 8)).join(','), width: image.width, height: image.height};
        });
        check(shot.signature === '137,80,78,71,13,10,26,10' && shot.width === 1280 && shot.height === 720,
              `the screenshot is not a 1280 x 720 PNG: ${JSON.stringify(shot)}`);
        // A second tab on the same world is refused and runs nothing.
        const second = await browser.newPage();
        await second.goto(url);
        await second.waitForFunction(() => document.body.dataset.state === 'refused', {timeout: 10000});
        const refusal = await second.evaluate(() => document.getElementById('stopped').textContent);
        check(refusal.includes(REFUSED), `the second tab says "${refusal}"`);
        check(await second.evaluate(() => Module.larchPage.frames) === 0, 'the second tab ran frames');

        step('second tab refused');
        // Esc ends the loop: no frame after it, and the world's lock is free again.
        await game.bringToFront();
        await game.keyboard.press('Escape');
        await game.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 5000});
        const last = await game.evaluate(() => Module.larchPage.frames);
        await game.evaluate(() => new Promise(resolve =>
            requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));
        check(await game.evaluate(() => Module.larchPage.frames) === last, 'frames ran after Esc');
        await second.close();

        step('ended by Esc');
        // A reload continues the world: the tree stays collected, on screen and in the file.
        game.lines.out.length = 0;
        await game.reload();
        await waitRunning(game, 2);
        await expectFrame(game, 2, path.join(reference, 'reload2.rgba'), plan, 'second frame after reload');
        check(!game.lines.out.some(line => line.startsWith('Data dir:')), 'the reload started a new world');
        expectChunkFiles(await chunkFiles(game), reference);
        check(game.lines.err.length === 0, `the game reported: ${game.lines.err.join('; ')}`);

        step('reload continued the world');

        // Failures are said on the page, in a browser context of its own (its own storage and
        // locks): storage refused at start, and saves that fail, then work again.
        const other = await browser.createBrowserContext();
        const refused = await other.newPage();
        await refused.evaluateOnNewDocument(() => {
            indexedDB.open = () => {
                throw new DOMException('refused for the test', 'SecurityError');
            };
        });
        await refused.goto(url);
        await refused.waitForFunction(() => document.body.dataset.state === 'failed', {timeout: 10000});
        const why = await refused.evaluate(() => document.getElementById('stopped').textContent);
        check(why.startsWith('The browser refused its storage (IndexedDB) for the world'),
              `with IndexedDB refused the page says "${why}"`);
        check(await refused.evaluate(() => Module.larchPage.frames) === 0, 'the game ran without its storage');
        await refused.close();

        const failing = await other.newPage();
        await failing.setViewport({width: 1280, height: 720});
        await failing.goto(url);
        await failing.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2,
                                      {timeout: 20000});
        await failing.evaluate(() => {
            window.realPut = IDBObjectStore.prototype.put;
            IDBObjectStore.prototype.put = () => {
                throw new DOMException('full for the test', 'QuotaExceededError');
            };
        });
        // The chunks around the start were stored before the first frame: the walk's first steps
        // write nothing, and the tree's chunk is the first file written.
        for (let i = 0; i < plan.keys.length; ++i) {
            const [x, y] = plan.path[i];
            await tapUntil(failing, plan.keys[i], `step ${i + 1} with saves failing`, shows, `POS: [${x},${y}]`);
        }
        await tapUntil(failing, plan.arrow, 'the tree with saves failing',
                       line => [...document.querySelectorAll('#messages .out')].some(e => e.textContent === line),
                       plan.tree_line);
        const said = text => [...document.querySelectorAll('#messages .err')].some(e => e.textContent.startsWith(text));
        await failing.waitForFunction(said, {timeout: 5000}, "Could not save the world to the browser's storage (IndexedDB)");
        await framesLater(failing, 10);  // the game plays on
        await failing.evaluate(() => {
            IDBObjectStore.prototype.put = window.realPut;
        });
        await failing.waitForFunction(said, {timeout: 5000}, "Saved the world to the browser's storage again");
        const kept = Object.keys(await chunkFiles(failing)).length;
        check(kept >= 25, `after the failed saves IndexedDB holds ${kept} chunk files, not 25`);
        await other.close();

        console.log(`web.game: passed; first frame ${firstFrameMs.toFixed(0)} ms after navigation`);
    } finally {
        if (browser) {
            await browser.close();
        }
        server.close();
        fs.rmSync(reference, {recursive: true, force: true});
        fs.rmSync(profile, {recursive: true, force: true});
    }
}

main().catch(error => {
    console.error(`web.game: FAILED: ${error.message}`);
    process.exit(1);
});
