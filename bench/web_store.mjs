// The browser build's cost against the size of the stored world (not tested), in Debian's
// headless chromium: for worlds of 0, 3,000 and 30,000 stored chunk files (real 23572-byte
// files, stored far from the player), the first frame after navigation and the page's memory
// (JavaScript heap and array buffers, wasm memory), then, in the largest, the time of each save
// and the worst frame interval while walking south across chunk borders; the CPU time of all
// the browser's processes while standing still for 5 s; and the page's files gzipped. Medians
// over RUNS runs. Works on any page that keeps the world in IndexedDB "/data" (older pages too,
// whose saves are timed through FS.syncfs).
//
//   node bench/web_store.mjs PAGE_DIR [RUNS] [WALK_SECONDS] [COUNTS]
//   e.g. node bench/web_store.mjs build/web/page 5 10 0,3000,30000
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, serve} from '../tests/web/support.mjs';

const [pageDir, runsArg = '5', walkArg = '10', countsArg = '0,3000,30000'] = process.argv.slice(2);
if (!pageDir) {
    console.error('usage: node bench/web_store.mjs PAGE_DIR [RUNS] [WALK_SECONDS] [COUNTS]');
    process.exit(2);
}
const runs = Number(runsArg);
const walkSeconds = Number(walkArg);
const counts = countsArg.split(',').map(Number);

const median = values => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const kib = bytes => `${(bytes / 1024).toFixed(1)} KiB`;
const mib = bytes => `${(bytes / 1048576).toFixed(1)} MiB`;

const sizes = ['larch.wasm', 'larch.js', 'DejaVuSansMono.ttf', 'index.html']
    .filter(name => fs.existsSync(path.join(pageDir, name)))
    .map(name => [name, zlib.gzipSync(fs.readFileSync(path.join(pageDir, name)), {level: 9}).length]);
console.log(`gzipped (-9): ${sizes.map(([n, b]) => `${n} ${kib(b)}`).join(', ')}; ` +
            `total ${kib(sizes.reduce((sum, [, b]) => sum + b, 0))}`);

// Fills IndexedDB "/data" of the page's origin with `count` chunk files of 23572 bytes, at
// chunk x from 1000 on, so the player never comes near them. Runs in a document of the same
// origin that is not the game (the atlas image), so nothing holds the database.
async function seed(context, url, count) {
    const page = await context.newPage();
    await page.goto(url + 'tiles.png');
    await page.evaluate(total => new Promise((resolve, reject) => {
        const open = indexedDB.open('/data', 21);
        open.onupgradeneeded = () => {
            open.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp', {unique: false});
        };
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
            const db = open.result;
            const dirs = ['/data', '/data/worlds', '/data/worlds/test_world', '/data/worlds/test_world/chunks'];
            const contents = new Uint8Array(23572);
            for (let i = 0; i < contents.length; ++i) {
                contents[i] = (i * 2654435761) >>> 24;
            }
            let written = 0;
            const batch = () => {
                const transaction = db.transaction('FILE_DATA', 'readwrite');
                const store = transaction.objectStore('FILE_DATA');
                if (written === 0) {
                    dirs.forEach(dir => store.put({timestamp: new Date(), mode: 16893}, dir));
                }
                for (let n = 0; n < 500 && written < total; ++n, ++written) {
                    const key = `/data/worlds/test_world/chunks/${1000 + (written % 200)}_${Math.floor(written / 200)}.chunk`;
                    store.put({timestamp: new Date(), mode: 33188, contents}, key);
                }
                transaction.oncomplete = () => (written < total ? batch() : (db.close(), resolve()));
                transaction.onerror = () => reject(transaction.error);
            };
            batch();
        };
    }), count);
    await page.close();
}

// The page's memory after a garbage collection: JavaScript heap, array buffers (the files the
// page holds), wasm memory.
async function memory(page) {
    const cdp = await page.createCDPSession();
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const wasm = await page.evaluate(() => Module.HEAP8.length);
    await cdp.detach();
    return (heap.usedSize || 0) + (heap.backingStorageSize || 0) + wasm;
}

// Save times in ms, however the page saves: its own figures, or its FS.syncfs calls timed.
async function timeSaves(page) {
    await page.evaluate(() => {
        window.larchSaves = [];
        if (Module.larchPage.storage && Module.larchPage.storage.saveTimes) {
            Module.larchPage.storage.saveTimes = window.larchSaves;
            return;
        }
        const syncfs = Module.FS.syncfs.bind(Module.FS);
        Module.FS.syncfs = (populate, done) => {
            const began = performance.now();
            syncfs(populate, error => {
                if (!populate) {
                    window.larchSaves.push(performance.now() - began);
                }
                done(error);
            });
        };
    });
}

// CPU seconds of the browser's processes (utime + stime of every process below `root`).
function cpuSeconds(root) {
    const tick = 100;  // USER_HZ on Linux
    let total = 0;
    const children = new Map();
    for (const pid of fs.readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            const parent = Number(fields[1]);
            if (!children.has(parent)) {
                children.set(parent, []);
            }
            children.get(parent).push([Number(pid), Number(fields[11]) + Number(fields[12])]);
        } catch {
            // gone meanwhile
        }
    }
    const visit = pid => {
        for (const [child, ticks] of children.get(pid) || []) {
            total += ticks;
            visit(child);
        }
    };
    visit(root);
    return total / tick;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-store-'));
const {server, url} = await serve(pageDir);
const browser = await launchChromium(profile);
try {
    for (const count of counts) {
        const firsts = [];
        const memories = [];
        for (let run = 0; run < runs; ++run) {
            const context = await browser.createBrowserContext();
            await seed(context, url, count);
            const page = await context.newPage();
            await page.setViewport({width: 1280, height: 720});
            await page.goto(url);
            await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 1,
                                       {timeout: 120000});
            firsts.push(await page.evaluate(() => Module.larchPage.firstFrameMs));
            await page.waitForFunction(() => Module.larchPage.frames >= 30, {timeout: 20000});
            memories.push(await memory(page));
            await context.close();
        }
        console.log(`${count} stored chunks: first frame median ${median(firsts).toFixed(0)} ms ` +
                    `(${Math.min(...firsts).toFixed(0)} to ${Math.max(...firsts).toFixed(0)}), ` +
                    `memory median ${mib(median(memories))}`);
    }

    // The largest world: standing still, then walking.
    const largest = Math.max(...counts);
    const context = await browser.createBrowserContext();
    await seed(context, url, largest);
    const page = await context.newPage();
    await page.setViewport({width: 1280, height: 720});
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 60,
                               {timeout: 120000});
    // Standing still once the page has settled: its hints and messages have faded.
    await page.waitForFunction(() => document.getAnimations().every(a => a.playState === 'finished'),
                               {timeout: 25000, polling: 500});
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    const task = async () => (await cdp.send('Performance.getMetrics')).metrics
        .find(m => m.name === 'TaskDuration').value;
    const rootPid = browser.process().pid;
    const stillTask = await task();
    const stillCpu = cpuSeconds(rootPid);
    const stillStart = await page.evaluate(() => performance.now());
    await page.waitForFunction(t => performance.now() - t >= 5000, {timeout: 20000, polling: 250}, stillStart);
    const stillSeconds = (await page.evaluate(() => performance.now()) - stillStart) / 1000;
    console.log(`standing still in the ${largest}-chunk world: main thread busy ` +
                `${((await task() - stillTask) / stillSeconds * 100).toFixed(1)} % of the time, all browser ` +
                `processes ${((cpuSeconds(rootPid) - stillCpu) / stillSeconds * 100).toFixed(1)} % of a core`);

    await timeSaves(page);
    await page.evaluate(() => {
        Module.larchPage.recordFrames = true;
        Module.larchPage.frameWork = [];
    });
    await page.evaluate(() => {
        window.larchFrames = [];
        const loop = now => {
            window.larchFrames.push(now);
            requestAnimationFrame(loop);
        };
        requestAnimationFrame(loop);
    });
    const begin = await page.evaluate(() => performance.now());
    await page.keyboard.down('KeyS');
    await page.waitForFunction((t, ms) => performance.now() - t >= ms,
                               {timeout: walkSeconds * 1000 + 20000, polling: 500}, begin, walkSeconds * 1000);
    await page.keyboard.up('KeyS');
    // The last saves of the walk end.
    await page.waitForFunction(() => !Module.larchPage.storage || !Module.larchPage.storage.dirty ||
                                     Module.larchPage.storage.dirty.size === 0,
                               {timeout: 20000, polling: 100});
    const frames = await page.evaluate(() => window.larchFrames);
    const saves = await page.evaluate(() => window.larchSaves);
    const work = await page.evaluate(() => Module.larchPage.frameWork || []);
    const intervals = frames.slice(1).map((t, i) => t - frames[i]);
    const position = await page.evaluate(() => Module.larchPage.texts[1]);
    console.log(`walking ${walkSeconds} s south in the ${largest}-chunk world: ${saves.length} saves, ` +
                `median ${median(saves).toFixed(1)} ms, worst ${Math.max(...saves).toFixed(1)} ms; frame ` +
                `interval median ${median(intervals).toFixed(1)} ms, worst ${Math.max(...intervals).toFixed(1)} ms, ` +
                `${intervals.filter(v => v > 25).length} of ${intervals.length} over 25 ms` +
                (work.length ? `; the game's own work per frame: median ${median(work).toFixed(2)} ms, ` +
                               `worst ${Math.max(...work).toFixed(1)} ms` : '') + `; at ${position}`);
    await context.close();
} finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
}
