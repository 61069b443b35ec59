// What the browser test and the browser benchmark share: puppeteer-core (installed by
// scripts/setup with npm ci), Debian's chromium and a static server for the page.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function findOnPath(name) {
    for (const dir of (process.env.PATH || '').split(':')) {
        const candidate = path.join(dir, name);
        try {
            fs.accessSync(candidate, fs.constants.X_OK);
            return candidate;
        } catch {
            // not here
        }
    }
    throw new Error(`${name} is not on PATH (Debian's chromium package)`);
}

// A static server for the page, on 127.0.0.1 at a free port. With `server.hang` set it takes
// every request and answers none.
export async function serve(dir) {
    const types = {
        '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
        '.png': 'image/png', '.ttf': 'font/ttf', '.webmanifest': 'application/manifest+json',
    };
    const server = http.createServer((request, response) => {
        if (server.hang) {
            return;  // a network that accepts and never answers
        }
        const name = new URL(request.url, 'http://127.0.0.1').pathname.replace(/^\/$/, '/index.html');
        const file = path.join(dir, path.normalize(decodeURIComponent(name)).replace(/^(\.\.[/\\])+/, ''));
        fs.readFile(file, (error, data) => {
            if (error) {
                response.writeHead(404);
                response.end();
                return;
            }
            response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
            response.end(data);
        });
    });
    await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
    return {server, url: `http://127.0.0.1:${server.address().port}/`};
}

// Headless chromium with a profile of its own (so its IndexedDB starts empty), never a browser
// that puppeteer would download.
export async function launchChromium(profile) {
    const puppeteer = await import(path.join(here, 'node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'))
        .then(m => m.default)
        .catch(() => {
            throw new Error(`puppeteer-core is not installed: run "npm ci" in ${here}`);
        });
    const flags = ['--headless', '--disable-gpu', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--no-first-run',
                   // Frames keep coming in a tab that is not in front.
                   '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                   '--disable-backgrounding-occluded-windows'];
    if (process.getuid && process.getuid() === 0) {
        flags.push('--no-sandbox');  // chromium's sandbox refuses to run as root
    }
    return puppeteer.launch({
        executablePath: findOnPath('chromium'), headless: true, args: flags,
        userDataDir: profile, protocolTimeout: 30000,
    });
}
