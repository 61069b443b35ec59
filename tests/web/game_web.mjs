// The browser build end to end, in Debian's chromium driven by puppeteer-core: the page served
// on 127.0.0.1, its frames compared with the desktop's (larch_web_reference renders them from
// the game's own draws), the overlay's text boxes, a walk to a tree and its collection, the
// chunk files in IndexedDB, keys released on blur, the canvas following the page's size, a
// screenshot, a refused second tab, Esc, a reload that continues the world, and failures of the
// storage said on the page. Every wait is for a condition, with a timeout.
//
// Each scenario stands alone, with its own server (so its own origin, storage and locks), its
// own browser and its own reference, so that ctest runs them side by side:
//
//   node game_web.mjs --scenario NAME --page build/web/page --reference larch_web_reference
//                     --atlas tiles.png --check larch-check [--screenshot-out shot.png]
//
// NAME is one of the keys of SCENARIOS below, or "all" for every one in turn.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {launchChromium, serve} from './support.mjs';

const OVERLAY_ROWS = 65;  // the overlay's three lines fill rows 5 to 64
// The message lines (a first start's "F1: keys", the page's key hint and notes: five at most)
// show in the bottom rows for a few seconds; the desktop's reference frames are drawn from the
// tiles alone.
const MESSAGE_ROWS = 150;
const CHUNKS_DIR = '/data/worlds/test_world/chunks/';
const REFUSED = 'already running in another tab';
const LOCK_NAME = 'larch-game /data';  // the Web Lock that keeps the world to one tab

function args() {
    const out = {};
    const argv = process.argv.slice(2);
    for (let i = 0; i < argv.length; i += 2) {
        out[argv[i].replace(/^--/, '')] = argv[i + 1];
    }
    for (const needed of ['scenario', 'page', 'reference', 'atlas', 'check']) {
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

// The names in `dir` that `wanted` accepts, once there is one and it is whole (no download in
// progress).
async function waitForFiles(dir, wanted, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const names = fs.readdirSync(dir).filter(wanted);
        if (names.length && !fs.readdirSync(dir).some(name => name.endsWith('.crdownload'))) {
            return names;
        }
        check(Date.now() < deadline, `no file in ${dir} after ${timeoutMs} ms`);
        await new Promise(resolve => setTimeout(resolve, 50));  // polled until the deadline
    }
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
async function chunkFiles(page, dir = CHUNKS_DIR) {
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
    }), dir);
}

// Whether a tab of the page's browser context holds the world's lock.
async function lockHeld(page) {
    return page.evaluate(name => navigator.locks.query().then(state => state.held.some(lock => lock.name === name)),
                         LOCK_NAME);
}

// The keys IndexedDB holds below `prefix`.
async function storedKeys(page, prefix) {
    return page.evaluate(start => new Promise((resolve, reject) => {
        const open = indexedDB.open('/data');
        open.onerror = () => reject(new Error(`cannot open IndexedDB "/data": ${open.error}`));
        open.onsuccess = () => {
            const db = open.result;
            const request = db.transaction('FILE_DATA').objectStore('FILE_DATA')
                .getAllKeys(IDBKeyRange.bound(start, start + '\uffff'));
            request.onsuccess = () => {
                db.close();
                resolve(request.result);
            };
            request.onerror = () => reject(request.error);
        };
    }), prefix);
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

// Waits until IndexedDB holds the desktop's chunk files with the tree collected.
async function untilStored(page, reference, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        try {
            expectChunkFiles(await chunkFiles(page), reference);
            return;
        } catch (error) {
            if (Date.now() >= deadline) {
                throw new Error(`${timeoutMs} ms on: ${error.message}`);
            }
        }
        await framesLater(page, 1);
    }
}

// The tree's chunk file as IndexedDB holds it equals the desktop's once the tree is collected.
function treeKept(files, reference) {
    return fs.readdirSync(path.join(reference, 'collected')).every(name =>
        files[name] !== undefined &&
        Buffer.from(files[name], 'base64').equals(fs.readFileSync(path.join(reference, 'collected', name))));
}

// Opens the game in `context` on a 1280 x 720 page and waits for its second frame.
async function openIn(context, url, beforeLoad) {
    const page = await context.newPage();
    await page.setViewport({width: 1280, height: 720});
    page.lines = {out: [], err: []};
    page.on('console', message => {
        (message.type() === 'error' ? page.lines.err : page.lines.out).push(message.text());
        step(`page: ${message.text()}`);
    });
    if (beforeLoad) {
        await beforeLoad(page);
    }
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2,
                               {timeout: 20000});
    return page;
}

// Walks the plan's path and collects the tree; returns once the game printed the tree's line
// (seen through a mutation of the page's messages, so at once).
async function playToTree(page, plan) {
    const shows = want => Module.larchPage.texts.some(t => t.startsWith(want));
    for (let i = 0; i < plan.keys.length; ++i) {
        const [x, y] = plan.path[i];
        await tapUntil(page, plan.keys[i], `step ${i + 1} to (${x}, ${y})`, shows, `POS: [${x},${y}]`);
    }
    for (let attempt = 0; attempt < 20; ++attempt) {
        await page.keyboard.down(plan.arrow);
        await page.keyboard.up(plan.arrow);
        try {
            await page.waitForFunction(line => Module.larchPage.log.includes(line),
                                       {timeout: 400, polling: 'mutation'}, plan.tree_line);
            return;
        } catch {
            // the tap came while the player was cooling down; again
        }
    }
    throw new Error('collecting the tree: never happened');
}

const said = text => Module.larchPage.log.some(line => line.startsWith(text));

const step = process.env.LARCH_WEB_VERBOSE ? (what => console.log(`web: ${what}`)) : (() => {});

// "Import world": a desktop world as a .tar is checked, refused with its reason when it is not a
// whole world (nothing changed then), never put in place without asking, and then played.
async function importScenario(browser, url, reference) {
    const context = await browser.createBrowserContext();
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-import-'));
    try {
        const page = await openIn(context, url);
        const generated = path.join(reference, 'generated');
        const info = '{\n  "format": 1,\n  "name": "desk_world",\n  "seed": 10172020\n}\n';
        // A world directory `name` in a directory of its own, changed by `alter`, as a .tar.
        let made = 0;
        const worldTar = (name, alter) => {
            const dir = path.join(work, String(++made));
            const world = path.join(dir, name);
            fs.mkdirSync(path.join(world, 'chunks'), {recursive: true});
            fs.writeFileSync(path.join(world, 'world.json'), info);
            for (const file of fs.readdirSync(generated)) {
                fs.copyFileSync(path.join(generated, file), path.join(world, 'chunks', file));
            }
            if (alter) {
                alter(world);
            }
            const tarFile = path.join(work, `${made}.tar`);
            execFileSync('tar', ['-c', '-f', tarFile, '-C', dir, name]);
            return tarFile;
        };
        const storedNow = async () => JSON.stringify(await storedKeys(page, '/data/worlds/test_world/'));
        const before = await storedNow();
        const choose = async tarFile => {
            const input = await page.$('#import-file');
            await input.uploadFile(tarFile);
        };
        const chunk00 = fs.readFileSync(path.join(generated, '0_0.chunk'));
        const refused = [
            ['a chunk file under another chunk\'s name', w => fs.writeFileSync(path.join(w, 'chunks', '9_9.chunk'), chunk00),
             "9_9.chunk is storing another position"],
            ['a short chunk file', w => fs.writeFileSync(path.join(w, 'chunks', '0_0.chunk'), chunk00.subarray(0, 100)),
             '0_0.chunk is shorter than a chunk'],
            ['a file that is no world\'s', w => fs.writeFileSync(path.join(w, 'notes.txt'), 'hello'),
             'notes.txt, which is not a file of a world'],
            ['a damaged world.json', w => fs.writeFileSync(path.join(w, 'world.json'), '{"format": 1}'),
             'world.json is damaged'],
            ['a chunk name with a leading zero', w => fs.writeFileSync(path.join(w, 'chunks', '01_0.chunk'), chunk00),
             "01_0.chunk is not a chunk file's name"],
            // The world library's own reasons, in words (the browser's build cannot catch C++
            // exceptions, so these once came out as bare numbers).
            ['a nested world.json', w => fs.writeFileSync(path.join(w, 'world.json'), '{"a": [[[[[1]]]]]}'),
             'world.json is damaged: nested deeper than 4 levels'],
            ['a world.json with a key twice', w => fs.writeFileSync(path.join(w, 'world.json'),
                '{"format": 1, "name": "desk_world", "seed": 1, "seed": 2}'),
             'world.json is damaged: the key "seed" is given twice'],
            ['a symbolic link', w => fs.symlinkSync('0_0.chunk', path.join(w, 'chunks', '5_5.chunk')),
             '5_5.chunk, which is a symbolic link'],
        ];
        for (const [what, alter, reason] of refused) {
            const count = await page.evaluate(() => Module.larchPage.log.length);
            await choose(worldTar('desk_world', alter));
            await page.waitForFunction((n, text) => Module.larchPage.log.slice(n).some(l => l.startsWith('Could not import') && l.includes(text)),
                                       {timeout: 10000}, count, reason);
            check(await storedNow() === before, `importing ${what} changed the stored world`);
        }
        // A hard link: tar stores the second name of a file as a link to the first.
        {
            const dir = path.join(work, 'hard');
            fs.mkdirSync(path.join(dir, 'desk_world', 'chunks'), {recursive: true});
            fs.writeFileSync(path.join(dir, 'desk_world', 'world.json'), info);
            fs.writeFileSync(path.join(dir, 'desk_world', 'chunks', '0_0.chunk'), chunk00);
            fs.linkSync(path.join(dir, 'desk_world', 'chunks', '0_0.chunk'), path.join(dir, 'desk_world', 'chunks', '1_1.chunk'));
            const tarFile = path.join(work, 'hard.tar');
            execFileSync('tar', ['-c', '-f', tarFile, '-C', dir, '--no-recursion', 'desk_world', 'desk_world/world.json',
                                 'desk_world/chunks', 'desk_world/chunks/0_0.chunk', 'desk_world/chunks/1_1.chunk']);
            const n = await page.evaluate(() => Module.larchPage.log.length);
            await choose(tarFile);
            await page.waitForFunction(k => Module.larchPage.log.slice(k).some(l => l.startsWith('Could not import') && l.includes('1_1.chunk, which is a hard link')),
                                       {timeout: 10000}, n);
            check(await storedNow() === before, 'importing a hard link changed the stored world');
        }
        const badName = worldTar('.hidden');
        const count = await page.evaluate(() => Module.larchPage.log.length);
        await choose(badName);
        await page.waitForFunction(n => Module.larchPage.log.slice(n).some(l => l.startsWith('Could not import') && l.includes("'.hidden': ")),
                                   {timeout: 10000}, count);
        // A UTF-8 name is shown as such (and refused by the name rules, which take ASCII).
        const utf8Count = await page.evaluate(() => Module.larchPage.log.length);
        await choose(worldTar('w\u00f6rld'));
        await page.waitForFunction(n => Module.larchPage.log.slice(n).some(l => l.startsWith('Could not import') && l.includes("'w\u00f6rld'")),
                                   {timeout: 10000}, count);

        // A whole world is added under its own name, beside test_world; as .tar, .tar.gz, pax
        // and ./-prefixed archives alike. One of a name already there is replaced only when the
        // player agrees.
        const good = worldTar('desk_world');
        const goodDir = path.dirname(good) + '/' + String(made);
        const variants = [
            ['a .tar', good],
            ['a .tar.gz', (() => { const f = path.join(work, 'gz.tar.gz'); execFileSync('tar', ['-c', '-z', '-f', f, '-C', goodDir, 'desk_world']); return f; })()],
            ['a pax .tar', (() => { const f = path.join(work, 'pax.tar'); execFileSync('tar', ['--format=pax', '-c', '-f', f, '-C', goodDir, 'desk_world']); return f; })()],
            ['a ./ .tar', (() => { const f = path.join(work, 'dot.tar'); execFileSync('tar', ['-c', '-f', f, '-C', goodDir, './desk_world']); return f; })()],
        ];
        for (const [index, [what, file]] of variants.entries()) {
            if (index > 0) {
                page.once('dialog', dialog => dialog.accept());
            }
            const n = await page.evaluate(() => Module.larchPage.log.length);
            await choose(file);
            await page.waitForFunction(k => Module.larchPage.log.slice(k).some(l => l.startsWith('Imported') || l.startsWith('Could not import')),
                                       {timeout: 10000}, n);
            const said = await page.evaluate(k => Module.larchPage.log.slice(k).join(' | '), n);
            check(said.includes('Imported "desk_world"'), `importing ${what}: ${said}`);
            const files = await chunkFiles(page, '/data/worlds/desk_world/chunks/');
            for (const chunk of fs.readdirSync(generated)) {
                check(files[chunk] !== undefined && Buffer.from(files[chunk], 'base64').equals(fs.readFileSync(path.join(generated, chunk))),
                      `after importing ${what}, ${chunk} is not the imported file`);
            }
        }
        check(await storedNow() === before, 'an import under another name changed test_world');
        const storedDesk = JSON.stringify(await storedKeys(page, '/data/worlds/desk_world/'));
        page.once('dialog', dialog => dialog.dismiss());
        const asked = await page.evaluate(() => Module.larchPage.log.length);
        await choose(worldTar('desk_world', w => fs.rmSync(path.join(w, 'chunks', '0_0.chunk'))));
        await page.waitForFunction(n => Module.larchPage.log.slice(n).some(l => l.startsWith('Import of')),
                                   {timeout: 10000}, asked);
        check(JSON.stringify(await storedKeys(page, '/data/worlds/desk_world/')) === storedDesk,
              'a cancelled import changed the stored world');
        // An archive with no chunk file says what it would do before doing it.
        let question = '';
        page.once('dialog', dialog => { question = dialog.message(); dialog.dismiss(); });
        const empty = await page.evaluate(() => Module.larchPage.log.length);
        const emptyDir = path.join(work, 'empty');
        fs.mkdirSync(path.join(emptyDir, 'desk_world'), {recursive: true});
        execFileSync('tar', ['-c', '-f', path.join(work, 'empty.tar'), '-C', emptyDir, 'desk_world']);
        await choose(path.join(work, 'empty.tar'));
        await page.waitForFunction(n => Module.larchPage.log.slice(n).some(l => l.startsWith('Import of')),
                                   {timeout: 10000}, empty);
        check(question.includes('holds no chunk files'), `an archive without chunk files asked "${question}"`);
        const json = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/data/worlds/desk_world/world.json')));
        check(json === info, `after the import, world.json is ${json}`);
        step('import: refused damaged worlds in words, added the desktop world under its name');
    } finally {
        await context.close();
        fs.rmSync(work, {recursive: true, force: true});
    }
}

// Until the page's service worker runs it and holds every file of the page in its cache.
async function untilCached(page) {
    await page.waitForFunction(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        if (!registration || !registration.active || !navigator.serviceWorker.controller) {
            return false;
        }
        const names = ['index.html', 'larch.js', 'larch.wasm', 'tiles.png', 'DejaVuSansMono.ttf',
                       'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png',
                       'favicon.png'];
        const cached = await Promise.all(names.map(name => caches.match(name)));
        return cached.every(Boolean);
    }, {timeout: 20000, polling: 100});
}

// Opened once, the page loads and plays with its server gone (a server of its own, so an origin
// of its own).
async function offlineScenario(browser, pageDir) {
    const {server, url} = await serve(pageDir);
    const context = await browser.createBrowserContext();
    try {
        const page = await openIn(context, url);
        await untilCached(page);
        server.close();
        server.closeAllConnections();
        await page.reload();
        await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2 &&
                                         Module.larchPage.texts.some(t => t.startsWith('POS: [10,10]')),
                                   {timeout: 20000});
        step('offline: reloaded and played without the server');
    } finally {
        server.close();
        await context.close();
    }
}

// Opened once, the page loads and plays from its cache when the server takes every request and
// answers none: the service worker waits for the network a few seconds at most.
async function hungServerScenario({browser, options}) {
    const {server, url} = await serve(options.page);
    const context = await browser.createBrowserContext();
    try {
        const page = await openIn(context, url);
        await untilCached(page);
        server.hang = true;
        const began = Date.now();
        await page.reload({timeout: 20000});
        await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2,
                                   {timeout: 20000});
        step(`hung server: played from the cache ${Date.now() - began} ms after the reload`);
    } finally {
        server.hang = false;
        server.close();
        server.closeAllConnections();
        await context.close();
    }
}

// The page is an installable app to the browser: a manifest with icons, a favicon, a service
// worker that answers offline.
async function installableScenario({browser, url}) {
    // The browser's own context: a context made for a test is incognito, where nothing installs.
    const page = await openIn(browser.defaultBrowserContext(), url);
    await untilCached(page);
    const cdp = await page.createCDPSession();
    const {installabilityErrors} = await cdp.send('Page.getInstallabilityErrors');
    check(installabilityErrors.length === 0,
          `the browser would not install the page: ${JSON.stringify(installabilityErrors)}`);
    const {url: manifestUrl, errors} = await cdp.send('Page.getAppManifest');
    check(manifestUrl.endsWith('manifest.webmanifest') && errors.length === 0,
          `the manifest ${manifestUrl} has errors: ${JSON.stringify(errors)}`);
    const favicon = await page.evaluate(() => fetch(document.querySelector('link[rel=icon]').href)
        .then(r => r.ok && r.headers.get('Content-Type')));
    check(favicon === 'image/png', `the favicon is not a PNG the server has: ${favicon}`);
    step('installable: no installability error, a manifest without errors, a favicon');
    await page.close();
}

// A phone held upright, played with the on-screen controls by touch; and a gamepad.
async function inputScenarios(browser, url, plan) {
    const context = await browser.createBrowserContext();
    const phone = await context.newPage();
    await phone.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
    await phone.goto(url);
    await phone.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2,
                                {timeout: 20000});
    // At each phone size, upright and sideways: the canvas lies under no control and no control
    // under another, every control is thumb-sized, and the overlay the game drew lies whole in
    // the canvas (the game breaks its lines to the canvas's width).
    for (const [width, height] of [[360, 640], [844, 390], [390, 844]]) {
        await phone.setViewport({width, height, isMobile: true, hasTouch: true, deviceScaleFactor: 3});
        // The controls' band or columns taken and the canvas sized to what is left.
        await phone.waitForFunction((w, h) => {
            const stage = document.getElementById('stage').getBoundingClientRect();
            return (stage.width < w || stage.height < h) &&
                   Module.canvas.width === 3 * Math.floor(stage.width) &&
                   Module.canvas.height === 3 * Math.floor(stage.height);
        }, {timeout: 5000}, width, height);
        await framesLater(phone, 3);
        const layout = await phone.evaluate(() => {
            const box = element => {
                const r = element.getBoundingClientRect();
                return [r.left, r.top, r.width, r.height];
            };
            const canvas = document.getElementById('canvas');
            return {
                hidden: document.getElementById('touch').hidden,
                canvas: box(canvas),
                pixels: [Module.canvas.width, Module.canvas.height],
                scale: Module.canvas.width / canvas.getBoundingClientRect().width,
                texts: Module.larchPage.texts,
                textBoxes: Module.larchPage.textBoxes,
                controls: [...document.querySelectorAll('#touch button, #tools button')]
                    .filter(b => b.getClientRects().length > 0)
                    .map(b => [b.id || b.dataset.code, ...box(b)]),
            };
        });
        const at = `at ${width} x ${height}`;
        check(!layout.hidden, `${at} a touch screen shows no on-screen controls`);
        const overlaps = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
        for (const [name, ...rect] of layout.controls) {
            check(rect[2] >= 44 && rect[3] >= 44, `${at} the ${name} button is ${rect[2]} x ${rect[3]}, too small for a thumb`);
            check(rect[0] >= 0 && rect[1] >= 0 && rect[0] + rect[2] <= width && rect[1] + rect[3] <= height,
                  `${at} the ${name} button is off the screen: ${rect}`);
            check(!overlaps(rect, layout.canvas), `${at} the ${name} button covers the canvas`);
            for (const [other, ...second] of layout.controls) {
                check(other === name || !overlaps(rect, second), `${at} the ${name} and ${other} buttons overlap`);
            }
        }
        // Whole device pixels per game pixel: the canvas's backing store is a whole multiple.
        check(Math.abs(layout.scale - Math.round(layout.scale)) < 1e-6 && Math.round(layout.scale) === 3,
              `${at} a game pixel is ${layout.scale} device pixels`);
        const gameWidth = layout.pixels[0] / 3;
        layout.textBoxes.forEach((textBox, i) => {
            check(textBox[0] >= 0 && textBox[0] + textBox[2] <= gameWidth,
                  `${at} "${layout.texts[i]}" runs off the canvas: ${textBox} in ${gameWidth}`);
        });
    }
    const button = {KeyW: '#walk .up', KeyA: '#walk .left', KeyS: '#walk .down', KeyD: '#walk .right',
                    ArrowUp: '#act .up', ArrowLeft: '#act .left', ArrowRight: '#act .right', ArrowDown: '#act .down'};
    const tapUntilShown = async (selector, what, done, ...args) => {
        for (let attempt = 0; attempt < 20; ++attempt) {
            await phone.tap(selector);
            try {
                await phone.waitForFunction(done, {timeout: 400, polling: 'raf'}, ...args);
                return;
            } catch {
                // tapped while the player was cooling down; again
            }
        }
        throw new Error(`on the phone, ${what}: never happened`);
    };
    const shows = want => Module.larchPage.texts.some(t => t.includes(want));
    for (let i = 0; i < plan.keys.length; ++i) {
        const [x, y] = plan.path[i];
        await tapUntilShown(button[plan.keys[i]], `step ${i + 1} to (${x}, ${y})`, shows, `POS: [${x},${y}]`);
    }
    await tapUntilShown(button[plan.arrow], 'collecting the tree', line => Module.larchPage.log.includes(line),
                        plan.tree_line);
    await tapUntilShown('#modes [data-code="Digit2"]', 'mode 2', shows, 'MODE: ATTACK');
    await tapUntilShown('#modes [data-code="Digit1"]', 'mode 1', shows, 'MODE: INTERACT');
    // The touch ways to the keys' list and to the end of the game, then "Play again".
    await tapUntilShown('#help', 'the keys by touch', shows, 'Walk: W A S D');
    await tapUntilShown('#help', 'the keys hidden by touch', want => !Module.larchPage.texts.some(t => t.includes(want)),
                        'Walk: W A S D');
    await phone.tap('#end');
    await phone.waitForFunction(() => document.body.dataset.state === 'ended' &&
                                      !document.getElementById('play-again').hidden, {timeout: 10000});
    await context.close();
    step('phone: walked, collected, changed modes, showed the keys and ended by touch');

    // A standard gamepad (the browser's Gamepad API, faked): the d-pad walks, a shoulder button
    // changes the mode, as on the desktop.
    const padContext = await browser.createBrowserContext();
    const padPage = await openIn(padContext, url, p => p.evaluateOnNewDocument(() => {
        const buttons = Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}));
        window.testPad = {index: 0, id: 'test pad', connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0]};
        navigator.getGamepads = () => [window.testPad];
        // Connected once the page listens, as a browser says it of a pad that was touched.
        const connect = setInterval(() => {
            if (window.Module && Module.larchPage && Module.larchPage.frames > 0) {
                clearInterval(connect);
                window.dispatchEvent(new Event('gamepadconnected'));
            }
        }, 10);
    }));
    const hold = (index, down) => padPage.evaluate((b, d) => {
        window.testPad.buttons[b] = {pressed: d, touched: d, value: d ? 1 : 0};
    }, index, down);
    const [x0, y0] = [10, 10];
    await hold(13, true);  // d-pad down
    await padPage.waitForFunction(shows, {timeout: 5000}, `POS: [${x0},${y0 + 1}]`);
    await hold(13, false);
    // Right shoulder: the next mode. A press is read only when the player is ready, as a key's.
    let changed = false;
    for (let attempt = 0; attempt < 20 && !changed; ++attempt) {
        await hold(5, true);
        await framesLater(padPage, 2);
        await hold(5, false);
        changed = await padPage.waitForFunction(shows, {timeout: 400, polling: 'raf'}, 'MODE: ATTACK')
            .then(() => true, () => false);
    }
    check(changed, 'the gamepad\'s right shoulder never changed the mode');
    await padContext.close();
    step('gamepad: walked and changed the mode');
}

// Storage that fails in every way the browser can make it fail: the game plays on, says so, and
// saves once storage is back.
async function quotaScenario({browser, url, plan, reference}) {
    const origin = new URL(url).origin;

    // Quota: a store far too small, and one that takes world.json and a chunk or so.
    for (const quota of [20 * 1024, 150 * 1024]) {
        const context = await browser.createBrowserContext();
        const page = await openIn(context, url, async p => {
            p.cdp = await p.createCDPSession();
            await p.cdp.send('Storage.overrideQuotaForOrigin', {origin, quotaSize: quota});
        });
        await playToTree(page, plan);
        await page.waitForFunction(said, {timeout: 10000}, "The browser's storage for this page is full");
        const shown = await page.evaluate(() => !document.getElementById('status').hidden);
        check(shown, `quota ${quota}: the page does not show that the world is not saved`);
        await framesLater(page, 30);  // the game plays on
        await page.cdp.send('Storage.overrideQuotaForOrigin', {origin});  // the browser's own again
        await page.waitForFunction(said, {timeout: 20000}, 'Your world is saved again.');
        await untilStored(page, reference, 5000);
        step(`quota ${quota} B: said, played on, saved once raised`);
        await context.close();
    }
}

// The site's data cleared while the game runs: saving works again, the world whole.
async function siteDataClearedScenario({browser, url, plan, reference}) {
    const origin = new URL(url).origin;
    const context = await browser.createBrowserContext();
    const page = await openIn(context, url);
    const deadline = Date.now() + 5000;
    while ((await storedKeys(page, CHUNKS_DIR)).length === 0) {
        check(Date.now() < deadline, 'the first chunk file was never stored');
        await framesLater(page, 2);
    }
    const cdp = await page.createCDPSession();
    await cdp.send('Storage.clearDataForOrigin', {origin, storageTypes: 'indexeddb'});
    await playToTree(page, plan);
    await untilStored(page, reference, 15000);
    check((await storedKeys(page, '/data/worlds/test_world/world.json')).length === 1,
          'after the site data was cleared, world.json was not stored again');
    step('site data cleared: saved again');
    await context.close();
}

// A tab closed as soon as the tree's line shows, then opened again: the tree stays collected.
// With `writesFail`, IndexedDB never completes a write, so only what the page kept at once can
// bring the tree back: the outcome depends on no race. Without, the close races the write.
async function closeAfterTree({browser, url, plan, reference}, writesFail) {
    const context = await browser.createBrowserContext();
    const page = await openIn(context, url, !writesFail ? null : p => p.evaluateOnNewDocument(() => {
        IDBObjectStore.prototype.put = () => {
            throw new DOMException('never written, for the test', 'UnknownError');
        };
    }));
    await playToTree(page, plan);
    await page.close();
    const again = await openIn(context, url);
    const deadline = Date.now() + 5000;
    let kept = false;
    while (!(kept = treeKept(await chunkFiles(again), reference)) && Date.now() < deadline) {
        await framesLater(again, 2);
    }
    await context.close();
    return kept;
}

async function tabCloseScenario(env) {
    check(await closeAfterTree(env, true), 'a tab closed right after collecting, its writes failing, lost the tree');
    step('closed right after collecting, writes failing: no tree came back');
}

async function tabCloseRaceScenario(env) {
    let lost = 0;
    for (let i = 0; i < 3; ++i) {
        lost += (await closeAfterTree(env, false)) ? 0 : 1;
    }
    check(lost === 0, `${lost} of 3 tabs closed right after collecting lost the tree`);
    step('closed right after collecting, racing the write: no tree came back');
}

// The first frames as the desktop's, a walk to the tree and its collection, and then in the
// same page: blur, resize, a screenshot, "Download world", a refused second tab, Esc, "Play
// again", a reload and standing still.
async function playScenario({browser, url, plan, reference, options}) {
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
    // After them only the message lines, in the bottom rows: the hint of a first start, which
    // this is, the page's key hint and notes.
    check(overlay.texts.length >= 3 && overlay.texts.includes('F1: keys') &&
          overlay.boxes.slice(3).every(box => box[1] >= plan.height - MESSAGE_ROWS),
          `the overlay drew ${overlay.texts.length} lines: ${overlay.texts.join(' | ')}`);
    [[5, 5], [5, 25], [10, 45]].forEach(([x, y], i) => {
        const want = [x, y, 10 * overlay.texts[i].length, 20].join(',');
        check(overlay.boxes[i].join(',') === want,
              `"${overlay.texts[i]}" is drawn in ${overlay.boxes[i]}, not the desktop's ${want}`);
    });

    // F1, F3, F11 and F12 are the game's, never the browser's (help, find bar, full screen,
    // developer tools): F1 lists the keys on the canvas and F3 hides and shows the overlay.
    const shows = want => Module.larchPage.texts.some(t => t.startsWith(want));
    const hides = want => !Module.larchPage.texts.some(t => t.startsWith(want));
    await game.evaluate(() => {
        window.reserved = {};
        window.addEventListener('keydown', event => {
            window.reserved[event.code] = event.defaultPrevented;
        });
    });
    await tapUntil(game, 'F1', 'F1 listing the keys', shows, 'F1 these keys, F3 debug overlay');
    await tapUntil(game, 'F1', 'F1 hiding the keys', hides, 'F1 these keys, F3 debug overlay');
    await tapUntil(game, 'F3', 'F3 hiding the overlay', hides, 'POS: ');
    await tapUntil(game, 'F3', 'F3 showing the overlay', shows, 'POS: ');
    const reserved = await game.evaluate(() => window.reserved);
    check(reserved.F1 === true && reserved.F3 === true, `F1 and F3 reached the browser: ${JSON.stringify(reserved)}`);

    // The walk, one tap per step, and the tree.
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
                   line => Module.larchPage.log.includes(line),
                   plan.tree_line);
    step('tree line seen');
    check(game.lines.out.includes(plan.tree_line), `the game did not print "${plan.tree_line}"`);
    // Saved at once, not half a second later.
    await untilStored(game, reference, 2000);
    step('tree stored');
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

    // F12 hands the frame to the player as a downloaded PNG, encoded without libpng; the
    // page's storage keeps no copy.
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-downloads-'));
    const cdp = await game.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await tapUntil(game, 'F12', 'a screenshot',
                   () => Module.larchPage.log.some(line => line.startsWith('Screenshot downloaded: ')));
    const pngs = await waitForFiles(downloads, name => name.endsWith('.png'));
    check(await game.evaluate(() => window.reserved.F12 === true), 'F12 reached the browser');
    const png = fs.readFileSync(path.join(downloads, pngs[0]));
    check(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])) &&
          png.readUInt32BE(16) === 1280 && png.readUInt32BE(20) === 720,
          `the screenshot is not a 1280 x 720 PNG: ${png.subarray(0, 24).toString('hex')}`);
    const inMemory = await game.evaluate(() => {
        const dir = '/data/screenshots';
        return Module.FS.analyzePath(dir).exists ? Module.FS.readdir(dir).filter(n => n !== '.' && n !== '..') : [];
    });
    check(inMemory.length === 0, `the page kept the screenshot in memory: ${inMemory}`);
    check((await storedKeys(game, '/data/screenshots/')).length === 0, 'the screenshot was stored');

    // "Download world": a .tar that, extracted into the desktop's worlds directory, is the
    // world there, byte for byte, and whole to larch-check.
    await game.click('#download');
    const tars = await waitForFiles(downloads, name => name.endsWith('.tar'));
    check(tars[0] === 'test_world.tar', `the world downloaded as ${tars[0]}`);
    const worlds = path.join(downloads, 'worlds');
    fs.mkdirSync(worlds);
    execFileSync('tar', ['-x', '-C', worlds, '-f', path.join(downloads, tars[0])]);
    const extracted = path.join(worlds, 'test_world');
    const tarChunks = {};
    for (const name of fs.readdirSync(path.join(extracted, 'chunks'))) {
        tarChunks[name] = fs.readFileSync(path.join(extracted, 'chunks', name)).toString('base64');
    }
    const stored = await chunkFiles(game);
    check(JSON.stringify(Object.keys(tarChunks).sort()) === JSON.stringify(Object.keys(stored).sort()),
          `the archive holds ${Object.keys(tarChunks).length} chunk files, storage ${Object.keys(stored).length}`);
    expectChunkFiles(tarChunks, reference);
    const storedInfo = await game.evaluate(() => Array.from(Module.FS.readFile('/data/worlds/test_world/world.json')));
    check(fs.readFileSync(path.join(extracted, 'world.json')).equals(Buffer.from(storedInfo)),
          'world.json in the archive differs from the page\'s');
    check(fs.readdirSync(extracted).sort().join(',') === 'chunks,world.json',
          `the archive's world holds ${fs.readdirSync(extracted)}`);
    execFileSync(options.check, [extracted], {stdio: ['ignore', 'ignore', 'inherit']});
    step('world downloaded: byte-identical, whole to larch-check');
    fs.rmSync(downloads, {recursive: true, force: true});
    // A second tab on the same world is refused and runs nothing.
    const second = await browser.newPage();
    await second.goto(url);
    await second.waitForFunction(() => document.body.dataset.state === 'refused', {timeout: 10000});
    const refusal = await second.evaluate(() => document.getElementById('stopped').textContent);
    check(refusal.includes(REFUSED), `the second tab says "${refusal}"`);
    check(await second.evaluate(() => Module.larchPage.frames) === 0, 'the second tab ran frames');

    step('second tab refused');
    // Esc ends the loop: no frame after it.
    await game.bringToFront();
    await game.keyboard.press('Escape');
    await game.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 5000});
    const last = await game.evaluate(() => Module.larchPage.frames);
    await game.evaluate(() => new Promise(resolve =>
        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));
    check(await game.evaluate(() => Module.larchPage.frames) === last, 'frames ran after Esc');
    await second.close();

    step('ended by Esc');
    // "Play again" shows once the world is stored, the tree with it, and the world's lock is
    // free then: a tab opened now plays the world, and "Play again" is refused while it does.
    await game.waitForFunction(() => !document.getElementById('play-again').hidden, {timeout: 5000});
    check(treeKept(await chunkFiles(game), reference), 'the tree was not stored when "Play again" showed');
    check(!(await lockHeld(game)), 'the ended game still holds the world\'s lock');
    const taker = await browser.newPage();
    await taker.goto(url);
    await taker.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 2,
                                {timeout: 20000});
    await game.bringToFront();
    const ended = await game.evaluate(() => Module.larchPage.frames);
    await game.click('#play-again');
    await game.waitForFunction(() => document.getElementById('ended-text').textContent.includes('running in another tab') &&
                                     !document.getElementById('play-again').disabled, {timeout: 10000});
    check(await game.evaluate(() => Module.larchPage.frames) === ended, 'a refused "Play again" ran frames');
    await taker.close();
    await game.waitForFunction(name => navigator.locks.query().then(state => !state.held.some(l => l.name === name)),
                               {timeout: 10000, polling: 100}, LOCK_NAME);

    // Now it plays again, in the same page: the world as stored (the tree collected, as after
    // a reload), frames, and a step.
    const before = await game.evaluate(() => {
        const n = Module.larchPage.frames;
        Module.larchPage.capture.push(n + 1, n + 2);
        return n;
    });
    game.lines.out.length = 0;
    await game.click('#play-again');
    await game.waitForFunction(n => document.body.dataset.state === 'running' && Module.larchPage.captured[n + 2] !== undefined,
                               {timeout: 20000}, before);
    check(await lockHeld(game), 'the game plays again without the world\'s lock');
    await expectFrame(game, before + 2, path.join(reference, 'reload2.rgba'), plan, 'second frame after "Play again"');
    check(!game.lines.out.some(line => line.startsWith('Data dir:')), '"Play again" started a new world');
    await tapUntil(game, plan.keys[0], 'a step after "Play again"', shows, `POS: [${plan.path[0][0]},${plan.path[0][1]}]`);
    await framesLater(game, 5);
    expectChunkFiles(await chunkFiles(game), reference);
    step('played again without a reload');
    // A reload continues the world: the tree stays collected, on screen and in the file.
    game.lines.out.length = 0;
    await game.reload();
    await waitRunning(game, 2);
    await expectFrame(game, 2, path.join(reference, 'reload2.rgba'), plan, 'second frame after reload');
    check(!game.lines.out.some(line => line.startsWith('Data dir:')), 'the reload started a new world');
    expectChunkFiles(await chunkFiles(game), reference);
    check(game.lines.err.length === 0, `the game reported: ${game.lines.err.join('; ')}`);

    step('reload continued the world');

    // Standing still, the picture does not change and the canvas is not drawn again (only a
    // change of the frame-rate counter would draw it): 300 frames, 5 s.
    // And what it draws then is the counter's box alone: each such frame fewer drawing calls than
    // half of what one whole frame takes (the redraw after the page was hidden and shown again).
    // The lines at the bottom gone first: one going changes the picture.
    const calls = () => game.evaluate(() => Module.larchPage.canvasCalls);
    await game.waitForFunction(() => Module.larchPage.texts.length === 3, {timeout: 15000});
    const still = await game.evaluate(() => ({frames: Module.larchPage.frames, drawn: Module.larchPage.drawn,
                                              calls: Module.larchPage.canvasCalls}));
    await game.waitForFunction(n => Module.larchPage.frames >= n + 300, {timeout: 20000}, still.frames);
    const stillCalls = (await calls()) - still.calls;
    // The picture on the canvas when standing began, then every frame drawn since.
    const drawnStill = await game.evaluate(n => {
        const drawn = Module.larchPage.drawnAt;
        const since = drawn.filter(d => d[0] > n);
        return [drawn.filter(d => d[0] <= n).pop()].concat(since);
    }, still.frames);
    const redrawn = drawnStill.length - 1;
    check(redrawn <= 30, `standing still for 300 frames, the canvas was drawn ${redrawn} times`);
    drawnStill.slice(1).forEach(([n, texts], i) => {
        check(texts !== drawnStill[i][1], `frame ${n} drew the picture on the canvas again: ${texts}`);
    });
    // One whole frame, after the page was hidden and shown again (the picture may be gone).
    const beforeWhole = await calls();
    const wholeAt = await game.evaluate(() => {
        document.dispatchEvent(new Event('visibilitychange'));
        return Module.larchPage.frames;
    });
    await game.waitForFunction(n => Module.larchPage.frames > n + 1, {timeout: 5000}, wholeAt);
    const wholeFrame = (await calls()) - beforeWhole;
    check(wholeFrame > 100 && stillCalls <= redrawn * wholeFrame / 2,
          `standing still, ${redrawn} frames drew ${stillCalls} times on the canvas; one whole frame draws ${wholeFrame}`);
    step(`standing still: ${redrawn} of 300 frames drawn, ${stillCalls} canvas calls (a whole frame: ${wholeFrame})`);

    // A change of a line's text alone (the mode, here) is drawn in that line's box alone, and
    // leaves the canvas as a whole frame of the same picture does (below the frame-rate line,
    // which may change meanwhile).
    const modeCalls = await calls();
    await tapUntil(game, 'Digit2', 'mode 2', want => Module.larchPage.texts.some(t => t.includes(want)), 'MODE: ATTACK');
    const partial = await captureNext(game);
    const boxCalls = (await calls()) - modeCalls;
    check(boxCalls < wholeFrame / 2, `the mode's change drew ${boxCalls} times on the canvas; a whole frame draws ${wholeFrame}`);
    const shownAt = await game.evaluate(() => {
        document.dispatchEvent(new Event('visibilitychange'));
        return Module.larchPage.frames;
    });
    await game.waitForFunction(n => Module.larchPage.frames > n + 1, {timeout: 5000}, shownAt);
    const whole = await captureNext(game);
    const rows = [plan.width, plan.height - 25];
    check(await region(game, partial, 0, 25, ...rows) === await region(game, whole, 0, 25, ...rows),
          'the line drawn in its box alone left other pixels than a whole frame');
    step(`a line's change: ${boxCalls} canvas calls, the pixels of a whole frame`);
    console.log(`web.play: first frame ${firstFrameMs.toFixed(0)} ms after navigation`);
}

// Storage refused at start is said on the page, and the game does not run.
async function storageRefusedScenario({browser, url}) {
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
    check(why.startsWith('The browser does not let this page keep data') && why.includes('then reload'),
          `with IndexedDB refused the page says "${why}"`);
    check(await refused.evaluate(() => Module.larchPage.frames) === 0, 'the game ran without its storage');
    await refused.close();
    await other.close();
    step('storage refused: said, nothing ran');
}

// Saves that fail, then work again: the game plays on, Esc keeps the world until the tree is
// saved, and then lets it go.
async function savesFailingScenario({browser, url, plan}) {
    const other = await browser.createBrowserContext();
    const shows = want => Module.larchPage.texts.some(t => t.startsWith(want));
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
                   line => Module.larchPage.log.includes(line), plan.tree_line);
    const said = text => Module.larchPage.log.some(line => line.startsWith(text));
    await failing.waitForFunction(said, {timeout: 5000}, "The browser's storage for this page is full");
    await framesLater(failing, 10);  // the game plays on
    // Esc with the tree unsaved: the page keeps the world and offers no "Play again" yet.
    await failing.keyboard.press('Escape');
    await failing.waitForFunction(() => document.body.dataset.state === 'ending', {timeout: 5000});
    check(await failing.evaluate(() => document.getElementById('play-again').hidden),
          '"Play again" showed with the tree not saved');
    check(await lockHeld(failing), 'the world was let go with the tree not saved');
    await failing.evaluate(() => {
        IDBObjectStore.prototype.put = window.realPut;
    });
    await failing.waitForFunction(said, {timeout: 15000}, 'Your world is saved again.');
    await failing.waitForFunction(() => document.body.dataset.state === 'ended' &&
                                        !document.getElementById('play-again').hidden, {timeout: 5000});
    check(!(await lockHeld(failing)), 'the world is still held once the tree was saved');
    const kept = Object.keys(await chunkFiles(failing)).length;
    check(kept >= 25, `after the failed saves IndexedDB holds ${kept} chunk files, not 25`);
    await other.close();
    step('saves failing: said, played on, kept until saved');
}

// One message area: each line the game shows is drawn once, on the canvas, with the page's own
// notes; none is also in the page's line area, the console's lines ("Data dir") stay in the
// console, and every line shown is said to assistive technology. The keys are named as the
// player's keyboard layout labels them (AZERTY here): in the page's hint and in the game's F1
// list. The storage note is said once in a browser, not at every start.
async function messagesScenario({browser, url, plan}) {
    const context = await browser.createBrowserContext();
    const azerty = p => p.evaluateOnNewDocument(() => {
        const caps = {KeyW: 'z', KeyA: 'q', KeyS: 's', KeyD: 'd', KeyQ: 'a', KeyZ: 'w', Digit1: '&'};
        Object.defineProperty(navigator, 'keyboard', {value: {getLayoutMap: () => Promise.resolve(new Map(Object.entries(caps)))}});
    });
    const page = await openIn(context, url, azerty);
    const shows = want => Module.larchPage.texts.some(t => t === want);
    await page.waitForFunction(shows, {timeout: 5000}, 'Z Q S D walk, arrows act, 1 2 3 mode, F1 all keys');
    await tapUntil(page, 'F1', 'F1 listing the keys', shows, 'Walk: Z Q S D; gamepad: d-pad or left stick');
    await tapUntil(page, 'F1', 'F1 hiding the keys', want => !Module.larchPage.texts.some(t => t === want),
                   'Walk: Z Q S D; gamepad: d-pad or left stick');
    await playToTree(page, plan);
    await page.waitForFunction(shows, {timeout: 5000}, plan.tree_line);
    const seen = await page.evaluate(line => ({
        drawn: Module.larchPage.texts.filter(t => t === line).length,
        logged: Module.larchPage.log.filter(t => t === line).length,
        inPage: [...document.querySelectorAll('#messages div')].map(d => d.textContent),
        announced: [...document.querySelectorAll('#announce div')].map(d => d.textContent),
    }), plan.tree_line);
    check(seen.drawn === 1 && seen.logged === 1, `the tree line was drawn ${seen.drawn} times, logged ${seen.logged}`);
    check(seen.inPage.length === 0, `while playing the page's line area shows: ${seen.inPage.join(' | ')}`);
    check(seen.announced.includes(plan.tree_line), `the tree line was not announced: ${seen.announced.join(' | ')}`);
    check(!seen.announced.some(t => t.startsWith('Data dir: ')), 'the console\'s "Data dir" line was announced');
    const storageNote = 'Your world is kept in this browser';
    const noted = async () => page.evaluate(text => Module.larchPage.log.filter(t => t.startsWith(text)).length, storageNote);
    const first = await noted();
    await page.reload();
    await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 30, {timeout: 20000});
    check(first + await noted() <= 1, 'the storage note was said at more than one start');
    step('messages: drawn once, announced, keys as the layout labels them, the storage note once');
    await context.close();
}

// Worlds by name and seed: a new world made from the list and played, a switch back, a rename
// and a delete (asked first), and a link ?seed=N&world=NAME that opens a world whose chunk files
// are the game's generation for that seed (the reference's).
async function worldsScenario({browser, url, reference}) {
    const context = await browser.createBrowserContext();
    const page = await openIn(context, url);
    const listed = () => page.evaluate(() => Array.from(document.querySelectorAll('#worlds-list li')).map(li => li.dataset.world));
    const click = async (world, action) => {
        await page.evaluate((w, a) => document.querySelector(`#worlds-list li[data-world="${w}"] button[data-action="${a}"]`).click(), world, action);
    };
    await page.click('#worlds-button');
    await page.waitForFunction(() => document.querySelectorAll('#worlds-list li').length >= 1, {timeout: 5000});
    check(JSON.stringify(await listed()) === '["test_world"]', `the list holds ${await listed()}`);
    const row = await page.evaluate(() => document.querySelector('#worlds-list li').textContent);
    check(row.startsWith('test_world: seed 10172020, ') && /\d+ chunk files/.test(row), `the row says "${row}"`);
    // The desktop's rules and words for a name and a seed.
    const offered = await page.evaluate(() => [document.getElementById('new-name').value, document.getElementById('new-seed').value]);
    check(offered[0] === 'My world' && /^-?\d+$/.test(offered[1]), `offered ${offered}`);
    for (const [name, seed, words] of [['.dot', '1', "'.dot': "], ['ok', '12x', "'12x' is not a whole number from"]]) {
        await page.evaluate((n, v) => {
            document.getElementById('new-name').value = n;
            document.getElementById('new-seed').value = v;
            document.querySelector('#new-world button[type=submit]').click();
        }, name, seed);
        await page.waitForFunction(w => document.getElementById('worlds-message').textContent.includes(w), {timeout: 5000}, words);
    }
    // Made and played: the game switches to it. Typed as a player types (W, A, S, D and 1 to 3
    // are the game's keys outside the list).
    await page.evaluate(() => {
        document.getElementById('new-name').value = '';
        document.getElementById('new-seed').value = '';
    });
    await page.type('#new-name', 'second');
    await page.type('#new-seed', '42');
    check(await page.evaluate(() => document.getElementById('new-name').value + '/' + document.getElementById('new-seed').value) === 'second/42',
          'the name and seed typed did not reach the fields');
    await page.click('#new-world button[type=submit]');
    await page.waitForFunction(() => Module.larchPage.playing && Module.larchPage.texts.length > 0 &&
                                     LarchPage.worlds && true, {timeout: 20000});
    await page.waitForFunction(() => Module.FS.analyzePath('/data/worlds/second/world.json').exists &&
                                     Module.larchPage.playing, {timeout: 20000});
    const json = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/data/worlds/second/world.json')));
    check(json.includes('"seed": 42') && json.includes('"name": "second"'), `second's world.json: ${json}`);
    await page.waitForFunction(async () => true, {timeout: 1000});
    const link = await page.evaluate(() => { document.getElementById('worlds-button').click(); return document.getElementById('worlds-link').textContent; });
    check(link.endsWith('?seed=42&world=second'), `the link is "${link}"`);
    await page.waitForFunction(() => document.querySelectorAll('#worlds-list li').length === 2, {timeout: 5000});
    // Renaming the world being played is refused in the store's words; after a switch it works.
    page.once('dialog', dialog => dialog.accept('third'));
    await click('second', 'Rename');
    await page.waitForFunction(() => document.getElementById('worlds-message').textContent !== '' ||
                                     Module.FS.analyzePath('/data/worlds/third').exists, {timeout: 5000});
    const refusal = await page.evaluate(() => document.getElementById('worlds-message').textContent);
    check(refusal.includes('second') && !(await page.evaluate(() => Module.FS.analyzePath('/data/worlds/third').exists)),
          `renaming the world being played: "${refusal}"`);
    await click('test_world', 'Play');
    await page.waitForFunction(() => Module.larchPage.playing && Module.FS.analyzePath('/data/worlds/test_world/chunks/0_0.chunk').exists,
                               {timeout: 20000});
    await page.click('#worlds-button');
    await page.waitForFunction(() => document.querySelectorAll('#worlds-list li').length === 2, {timeout: 5000});
    page.once('dialog', dialog => dialog.accept('third'));
    await click('second', 'Rename');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#worlds-list li')).some(li => li.dataset.world === 'third'),
                               {timeout: 10000});
    const moved = await storedKeys(page, '/data/worlds/third/chunks/');
    check(moved.length >= 25, `the renamed world holds ${moved.length} stored chunk files`);
    check((await storedKeys(page, '/data/worlds/second/')).length === 0, 'the old name still holds stored files');
    // Delete: asked first; dismissed keeps it, accepted removes every stored file.
    page.once('dialog', dialog => dialog.dismiss());
    await click('third', 'Delete');
    check((await storedKeys(page, '/data/worlds/third/')).length > 0, 'a dismissed delete removed the world');
    page.once('dialog', dialog => dialog.accept());
    await click('third', 'Delete');
    await page.waitForFunction(() => !Array.from(document.querySelectorAll('#worlds-list li')).some(li => li.dataset.world === 'third'),
                               {timeout: 10000});
    check((await storedKeys(page, '/data/worlds/third/')).length === 0, 'the deleted world left stored files');
    check((await storedKeys(page, '/data/worlds/test_world/chunks/')).length >= 25, 'deleting a world touched test_world');
    // After Esc the list still plays a world: the storage is taken again first.
    await page.click('#worlds-close');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.body.dataset.state === 'ended', {timeout: 10000});
    check(!(await lockHeld(page)), 'the storage is held after Esc');
    await page.click('#worlds-button');
    await page.waitForFunction(() => document.querySelectorAll('#worlds-list li').length === 1, {timeout: 5000});
    await click('test_world', 'Play');
    await page.waitForFunction(() => Module.larchPage.playing && document.body.dataset.state === 'running', {timeout: 20000});
    check(await lockHeld(page), 'a world played from the list after Esc without the storage\'s lock');
    await page.close();
    await context.close();

    // A link with a seed and a name opens that world; its chunk files are generate_chunk's.
    const linked = await browser.createBrowserContext();
    const opened = await openIn(linked, url + '?seed=10172020&world=linked');
    await opened.waitForFunction(() => Module.FS.analyzePath('/data/worlds/linked/world.json').exists, {timeout: 20000});
    const generated = path.join(reference, 'generated');
    const files = await chunkFiles(opened, '/data/worlds/linked/chunks/');
    check(Object.keys(files).length >= 25, `the linked world holds ${Object.keys(files).length} chunk files`);
    for (const [file, base64] of Object.entries(files)) {
        const expected = path.join(generated, file);
        if (fs.existsSync(expected)) {
            check(Buffer.from(base64, 'base64').equals(fs.readFileSync(expected)), `${file} of the linked world is not generate_chunk's`);
        }
    }
    check(fs.existsSync(path.join(generated, '0_0.chunk')) && files['0_0.chunk'] !== undefined, 'no chunk compared');
    await opened.close();
    // A link whose seed is not the named world's: refused with the desktop's message, in the list.
    const mismatched = await linked.newPage();
    await mismatched.goto(url + '?seed=5&world=linked');
    await mismatched.waitForFunction(() => !document.getElementById('worlds').hidden &&
                                           document.getElementById('worlds-message').textContent !== '', {timeout: 20000});
    const refusedLink = await mismatched.evaluate(() => document.getElementById('worlds-message').textContent);
    check(refusedLink.includes('was made with seed 10172020, not 5'), `a link of another seed said "${refusedLink}"`);
    await linked.close();
    // A seed alone is offered as a new world.
    const offer = await browser.createBrowserContext();
    const offeredPage = await offer.newPage();
    await offeredPage.goto(url + '?seed=77');
    await offeredPage.waitForFunction(() => document.body.dataset.state === 'choosing' &&
                                            document.getElementById('new-seed').value === '77', {timeout: 20000});
    await offer.close();
    step('worlds: made, played, switched, renamed, deleted; links open and offer');
}

// The largest resident set of the browser's renderer processes now, in bytes (Linux /proc).
async function rendererBytes(browser) {
    const session = await browser.target().createCDPSession();
    try {
        const {processInfo} = await session.send('SystemInfo.getProcessInfo');
        let most = 0;
        for (const info of processInfo) {
            if (info.type !== 'renderer') {
                continue;
            }
            try {
                const status = fs.readFileSync(`/proc/${info.id}/status`, 'utf8');
                const kb = Number((/VmRSS:\s+(\d+)/.exec(status) || [0, 0])[1]);
                most = Math.max(most, kb * 1024);
            } catch (gone) {
                // ended meanwhile
            }
        }
        return most;
    } finally {
        await session.detach();
    }
}

// Runs `work` while sampling the renderer's memory and the longest gap between the page's
// animation frames; the figures are printed for the record, the bounds kept generous.
async function measured(browser, page, work) {
    await page.evaluate(() => {
        window.frameGaps = {last: performance.now(), longest: 0, on: true};
        const tick = now => {
            const gaps = window.frameGaps;
            gaps.longest = Math.max(gaps.longest, now - gaps.last);
            gaps.last = now;
            if (gaps.on) {
                requestAnimationFrame(tick);
            }
        };
        requestAnimationFrame(tick);
    });
    let peak = await rendererBytes(browser);
    const base = peak;
    let sampling = true;
    const sampler = (async () => {
        while (sampling) {
            peak = Math.max(peak, await rendererBytes(browser));
            await new Promise(resolve => setTimeout(resolve, 50));
        }
    })();
    const began = Date.now();
    try {
        await work();
    } finally {
        sampling = false;
        await sampler;
    }
    const ms = Date.now() - began;
    const longest = await page.evaluate(() => { window.frameGaps.on = false; return window.frameGaps.longest; });
    return {ms, peak, base, longest};
}

// A world of 30,000 chunk files (the start's chunk, its position rewritten for each), downloaded
// through "Download world" and imported again through "Import world", with progress shown,
// the renderer's memory sampled and the longest frame measured.
async function bigWorldScenario({browser, url, reference}) {
    const COUNT = 30000;
    const context = await browser.createBrowserContext();
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-big-'));
    try {
        const page = await openIn(context, url);
        const chunk = fs.readFileSync(path.join(reference, 'generated', '0_0.chunk')).toString('base64');
        await page.evaluate((base64, count) => new Promise((resolve, reject) => {
            const chunkBytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
            const open = indexedDB.open('/data');
            open.onsuccess = () => {
                const db = open.result;
                const transaction = db.transaction('FILE_DATA', 'readwrite');
                const store = transaction.objectStore('FILE_DATA');
                const dir = '/data/worlds/big';
                store.put({timestamp: new Date(), mode: 16893}, dir);
                store.put({timestamp: new Date(), mode: 16893}, dir + '/chunks');
                store.put({timestamp: new Date(), mode: 33188, contents: new TextEncoder().encode(
                    '{\n  "format": 1,\n  "name": "big",\n  "seed": 10172020\n}\n')}, dir + '/world.json');
                const side = Math.ceil(Math.sqrt(count));
                for (let i = 0; i < count; ++i) {
                    const x = i % side - 80;
                    const y = Math.floor(i / side) - 80;
                    const bytes = chunkBytes.slice();
                    const view = new DataView(bytes.buffer);
                    view.setBigInt64(0, BigInt(x), true);
                    view.setBigInt64(8, BigInt(y), true);
                    store.put({timestamp: new Date(), mode: 33188, contents: bytes}, `${dir}/chunks/${x}_${y}.chunk`);
                }
                transaction.oncomplete = () => { db.close(); resolve(); };
                transaction.onabort = () => reject(transaction.error);
            };
            open.onerror = () => reject(open.error);
        }), chunk, COUNT);
        // The page reads the worlds' other files at its start: reloaded, it lists the new one.
        await page.reload();
        await page.waitForFunction(() => Module.larchPage && Module.larchPage.frames >= 2, {timeout: 20000});
        const cdp = await browser.target().createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: work, eventsEnabled: true,
                                                       browserContextId: context.id});
        const downloaded = path.join(work, 'big.tar');
        let progressSeen = false;
        const download = await measured(browser, page, async () => {
            const done = new Promise(resolve => cdp.on('Browser.downloadProgress', event => {
                if (event.state === 'completed') {
                    resolve();
                }
            }));
            const watch = page.waitForFunction(() => /Downloading big: \d+ of 30000 chunk files/.test(document.getElementById('status').textContent),
                                               {timeout: 60000, polling: 'mutation'}).then(() => { progressSeen = true; }, () => {});
            await page.evaluate(() => { LarchPage.transfer.downloadWorld('big'); });
            await done;
            await watch;
        });
        const size = fs.statSync(downloaded).size;
        const listing = execFileSync('tar', ['-t', '-f', downloaded], {maxBuffer: 1 << 26}).toString().trim().split('\n');
        check(listing.length === COUNT + 3, `the download holds ${listing.length} entries, not ${COUNT + 3}`);
        check(listing[0] === 'big/' && listing[1] === 'big/world.json', `the download begins ${listing.slice(0, 2)}`);
        check(progressSeen, 'the download showed no progress');
        console.log(`web.big-world: download of ${COUNT} chunk files (${size} bytes): ${download.ms} ms, ` +
                    `renderer ${Math.round(download.base / 1048576)} -> peak ${Math.round(download.peak / 1048576)} MiB, ` +
                    `longest frame ${Math.round(download.longest)} ms`);
        // Imported over itself: asked, then replaced, with progress shown.
        let importProgress = false;
        const imported = await measured(browser, page, async () => {
            page.once('dialog', dialog => dialog.accept());
            const n = await page.evaluate(() => Module.larchPage.log.length);
            const watch = page.waitForFunction(() => /Importing big: \d+ of 30000 chunk files/.test(document.getElementById('status').textContent),
                                               {timeout: 60000, polling: 'mutation'}).then(() => { importProgress = true; }, () => {});
            const input = await page.$('#import-file');
            await input.uploadFile(downloaded);
            await page.waitForFunction(k => Module.larchPage.log.slice(k).some(l => l.startsWith('Imported') || l.startsWith('Could not import')),
                                       {timeout: 120000}, n);
            await watch;
            const said = await page.evaluate(k => Module.larchPage.log.slice(k).join(' | '), n);
            check(said.includes(`Imported "big" (${COUNT} chunk files)`), `the import said: ${said}`);
        });
        check(importProgress, 'the import showed no progress');
        check((await storedKeys(page, '/data/worlds/big/chunks/')).length === COUNT, 'the import did not store every chunk file');
        console.log(`web.big-world: import of ${COUNT} chunk files: ${imported.ms} ms, ` +
                    `renderer ${Math.round(imported.base / 1048576)} -> peak ${Math.round(imported.peak / 1048576)} MiB, ` +
                    `longest frame ${Math.round(imported.longest)} ms`);
        // Generous bounds: a world's bytes (707 MB here) never all in the renderer at once.
        const limit = 400 * 1048576;
        check(download.peak - download.base < limit && imported.peak - imported.base < limit,
              'the renderer held most of the world at once');
        // A path longer than a tar name field (a 64-byte world name, a far chunk) goes whole
        // into the archive, and imports again.
        const longName = 'L'.repeat(64);
        const far = -9007199254740991;
        await page.evaluate((base64, name, x) => new Promise((resolve, reject) => {
            const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
            const view = new DataView(bytes.buffer);
            view.setBigInt64(0, BigInt(x), true);
            view.setBigInt64(8, BigInt(x), true);
            const open = indexedDB.open('/data');
            open.onsuccess = () => {
                const db = open.result;
                const transaction = db.transaction('FILE_DATA', 'readwrite');
                transaction.objectStore('FILE_DATA').put({timestamp: new Date(), mode: 33188, contents: bytes},
                                                         `/data/worlds/${name}/chunks/${x}_${x}.chunk`);
                transaction.oncomplete = () => { db.close(); resolve(); };
                transaction.onabort = () => reject(transaction.error);
            };
        }), chunk, longName, far);
        const longDone = new Promise(resolve => cdp.on('Browser.downloadProgress', event => {
            if (event.state === 'completed') {
                resolve();
            }
        }));
        await page.evaluate(name => { LarchPage.transfer.downloadWorld(name); }, longName);
        await longDone;
        const longTar = path.join(work, `${longName}.tar`);
        const members = execFileSync('tar', ['-t', '-f', longTar]).toString().trim().split('\n');
        check(members.includes(`${longName}/chunks/${far}_${far}.chunk`), `the long path went in as ${members}`);
        const before = await page.evaluate(() => Module.larchPage.log.length);
        await (await page.$('#import-file')).uploadFile(longTar);
        await page.waitForFunction((k, name) => Module.larchPage.log.slice(k).some(l => l.startsWith(`Imported "${name}" (1 chunk files)`)),
                                   {timeout: 20000}, before, longName);
        step('big world: downloaded and imported in batches');
    } finally {
        await context.close();
        fs.rmSync(work, {recursive: true, force: true});
    }
}

// Site data blocked: the lock's call fails first ("The request was denied."), and the page says
// what is wrong and what to do.
async function siteDataBlockedScenario({browser, url}) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.evaluateOnNewDocument(() => {
        const denied = () => Promise.reject(new DOMException('The request was denied.', 'SecurityError'));
        Object.defineProperty(navigator, 'locks', {value: {request: denied, query: denied}});
        indexedDB.open = () => { throw new DOMException('The user denied permission to access the database.', 'SecurityError'); };
    });
    await page.goto(url);
    await page.waitForFunction(() => document.body.dataset.state === 'failed', {timeout: 10000});
    const why = await page.evaluate(() => document.getElementById('stopped').textContent);
    check(why.startsWith('The browser does not let this page keep data') && why.includes('Allow this site to store data'),
          `with site data blocked the page says "${why}"`);
    await context.close();
    step('site data blocked: said in words');
}

const SCENARIOS = {
    messages: messagesScenario,
    worlds: worldsScenario,
    'site-data-blocked': siteDataBlockedScenario,
    'big-world': bigWorldScenario,
    play: playScenario,
    'storage-refused': storageRefusedScenario,
    'saves-failing': savesFailingScenario,
    import: env => importScenario(env.browser, env.url, env.reference),
    offline: env => offlineScenario(env.browser, env.options.page),
    'hung-server': hungServerScenario,
    installable: installableScenario,
    input: env => inputScenarios(env.browser, env.url, env.plan),
    quota: quotaScenario,
    'site-data-cleared': siteDataClearedScenario,
    'tab-close': tabCloseScenario,
    'tab-close-race': tabCloseRaceScenario,
};

async function main() {
    const options = args();
    const names = options.scenario === 'all' ? Object.keys(SCENARIOS) : [options.scenario];
    for (const name of names) {
        check(SCENARIOS[name], `no scenario "${name}": the scenarios are ${Object.keys(SCENARIOS).join(', ')}, all`);
    }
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
        for (const name of names) {
            await SCENARIOS[name]({browser, url, plan, reference, options});
            console.log(`web.${name}: passed`);
        }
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
    console.error(`web: FAILED: ${error.message}`);
    process.exit(1);
});
