// The page's service worker: every file of the page is kept in a cache as it is fetched, and
// served from there when the server cannot be reached, so a page opened once plays offline.
// The network comes first, so a new build reaches the player at the next load; but a network
// that accepts and never answers is waited for a few seconds at most before the cache answers.
'use strict';

var CACHE = 'larch-page';
var FILES = ['./', 'index.html', 'larch.js', 'larch.wasm', 'tiles.png', 'DejaVuSansMono.ttf',
             'manifest.webmanifest', 'icon-192.png', 'icon-512.png', 'icon-maskable-512.png',
             'favicon.png'];
var NETWORK_WAIT_MS = 3000;  // then the cached copy, if there is one
// After a request the network did not answer in time, it is not waited for again for this long:
// the page's other files come from the cache at once (and are asked of the network meanwhile).
var SLOW_NETWORK_MS = 30000;
var slowUntil = 0;

self.addEventListener('install', function(event) {
    event.waitUntil(caches.open(CACHE).then(function(cache) {
        return cache.addAll(FILES);
    }).then(function() {
        return self.skipWaiting();
    }));
});

self.addEventListener('activate', function(event) {
    event.waitUntil(self.clients.claim());
});

var cached = function(request) {
    return caches.match(request, {ignoreSearch: true});
};

self.addEventListener('fetch', function(event) {
    var request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
        return;
    }
    var wait = Date.now() < slowUntil ? 0 : NETWORK_WAIT_MS;
    event.respondWith(new Promise(function(resolve) {
        var answered = false;
        var answer = function(response) {
            if (!answered && response) {
                answered = true;
                resolve(response);
            }
        };
        // No answer in time: the cached copy, while the network may still answer (and refresh
        // the cache) later. Nothing cached: the network is waited for as long as it takes.
        var timer = setTimeout(function() {
            cached(request).then(function(response) {
                if (response && wait > 0) {
                    slowUntil = Date.now() + SLOW_NETWORK_MS;
                }
                answer(response);
            });
        }, wait);
        fetch(request).then(function(response) {
            clearTimeout(timer);
            slowUntil = 0;
            if (response.ok) {
                var copy = response.clone();
                caches.open(CACHE).then(function(cache) { return cache.put(request, copy); });
            }
            answer(response);
        }, function() {
            clearTimeout(timer);
            cached(request).then(function(response) {
                answer(response || Response.error());
            });
        });
    }));
});
