// The browser build's figures, measured in Debian's headless chromium (not tested): the
// gzipped size of larch.wasm and larch.js, the first frame's time after navigation on a fresh
// world, the frame rate while walking south into fresh land (chunks generated, written and
// stored in IndexedDB on the way), and the canvas's drawing calls a second while walking and
// then standing still (counted on the 2-D context itself, so any build of the page compares).
//
//   [LARCH_THROTTLE=N] node bench/web_timing.mjs build/web/page [RUNS] [WALK_SECONDS]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchChromium, serve} from '../tests/web/support.mjs';

const [pageDir, runsArg = '11', walkArg = '10'] = process.argv.slice(2);
if (!pageDir) {
    console.error('usage: node bench/web_timing.mjs PAGE_DIR [RUNS] [WALK_SECONDS]');
    process.exit(2);
}
const runs = Number(runsArg);
const walkSeconds = Number(walkArg);

const median = values => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const gzipped = name => zlib.gzipSync(fs.readFileSync(path.join(pageDir, name)), {level: 9}).length;
const wasm = gzipped('larch.wasm');
const js = gzipped('larch.js');
console.log(`size: larch.wasm ${(wasm / 1024).toFixed(1)} KiB + larch.js ${(js / 1024).toFixed(1)} KiB ` +
            `= ${((wasm + js) / 1024).toFixed(1)} KiB gzipped (-9)`);

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'larch-web-bench-'));
const {server, url} = await serve(pageDir);
const browser = await launchChromium(profile);
try {
    // Each run in a context of its own: empty storage, so every first frame is a fresh world's.
    const firsts = [];
    for (let i = 0; i < runs; ++i) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({width: 1280, height: 720});
        await page.goto(url);
        await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 1,
                                   {timeout: 20000});
        firsts.push(await page.evaluate(() => Module.larchPage.firstFrameMs));
        await context.close();
    }
    console.log(`first frame after navigation: median ${median(firsts).toFixed(0)} ms, ` +
                `${Math.min(...firsts).toFixed(0)} to ${Math.max(...firsts).toFixed(0)} ms over ${runs} runs`);

    // Walking: S held, one step per 0.2 s (open ground south of the start for 48 steps, across
    // a chunk border), every present timed.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({width: 1280, height: 720});
    await page.evaluateOnNewDocument(() => {
        window.larchCalls = 0;
        for (const name of ['fillRect', 'drawImage', 'fillText', 'clip', 'putImageData']) {
            const call = CanvasRenderingContext2D.prototype[name];
            CanvasRenderingContext2D.prototype[name] = function(...args) {
                ++window.larchCalls;
                return call.apply(this, args);
            };
        }
        window.larchPresents = [];
        const watch = setInterval(() => {
            if (window.Module && Module.larchPage) {
                clearInterval(watch);
                const presented = Module.larchPage.presented;
                Module.larchPage.presented = (...args) => {
                    window.larchPresents.push(performance.now());
                    presented(...args);
                };
            }
        }, 0);
    });
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.larchPage && Module.larchPage.frames >= 30,
                               {timeout: 20000});
    const start = await page.evaluate(() => window.larchPresents.length);
    const callsBefore = await page.evaluate(() => [window.larchCalls, performance.now()]);
    await page.keyboard.down('KeyS');
    await page.waitForFunction(
        (n, ms) => window.larchPresents.length > n &&
                   performance.now() - window.larchPresents[n] >= ms,
        {timeout: walkSeconds * 1000 + 20000, polling: 500}, start, walkSeconds * 1000);
    await page.keyboard.up('KeyS');
    const callsWalking = await page.evaluate(() => [window.larchCalls, performance.now()]);
    const times = await page.evaluate(n => window.larchPresents.slice(n), start);
    const position = await page.evaluate(() => Module.larchPage.texts[1]);
    const intervals = times.slice(1).map((t, i) => t - times[i]);
    const seconds = (times[times.length - 1] - times[0]) / 1000;
    console.log(`walking ${seconds.toFixed(1)} s south: ${(intervals.length / seconds).toFixed(1)} frames/s, ` +
                `frame interval median ${median(intervals).toFixed(1)} ms, worst ${Math.max(...intervals).toFixed(1)} ms, ` +
                `${intervals.filter(v => v > 25).length} of ${intervals.length} over 25 ms; ended at ${position}`);
    // Standing still as long again: only the frame-rate counter changes, and with LARCH_THROTTLE
    // set (a slowdown factor, CDP's CPU throttling) it changes often, as on a slow machine.
    if (process.env.LARCH_THROTTLE) {
        const cdp = await page.createCDPSession();
        await cdp.send('Emulation.setCPUThrottlingRate', {rate: Number(process.env.LARCH_THROTTLE)});
    }
    const stillFrom = await page.evaluate(() => [window.larchCalls, performance.now()]);
    await page.waitForFunction(ms => performance.now() >= ms, {timeout: walkSeconds * 1000 + 20000, polling: 500},
                               stillFrom[1] + walkSeconds * 1000);
    const stillTo = await page.evaluate(() => [window.larchCalls, performance.now()]);
    const rate = (from, to) => (to[0] - from[0]) / ((to[1] - from[1]) / 1000);
    const walkingRate = rate(callsBefore, callsWalking);
    const stillRate = rate(stillFrom, stillTo);
    console.log(`canvas calls: ${walkingRate.toFixed(0)}/s walking, ${stillRate.toFixed(1)}/s standing still ` +
                `(${(stillRate / walkingRate).toFixed(3)} x walking)`);
    await context.close();
} finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
}
