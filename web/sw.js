// The page's service worker: every file of the page is kept in a cache as it is fetched, and
// served from there when the server cannot be reached, so a page opened once plays offline.
// The network comes first, so a new build reaches the player at the next load.
'use strict';

var CACHE = 'larch-page';
var FILES = ['./', 'index.html', 'larch.js', 'larch.wasm', 'tiles.png', 'DejaVuSansMono.ttf',
             'manifest.webmanifest'];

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

self.addEventListener('fetch', function(event) {
    var request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) {
        return;
    }
    event.respondWith(fetch(request).then(function(response) {
        if (response.ok) {
            var copy = response.clone();
            caches.open(CACHE).then(function(cache) { return cache.put(request, copy); });
        }
        return response;
    }, function() {
        return caches.match(request, {ignoreSearch: true}).then(function(cached) {
            return cached || Response.error();
        });
    }));
});
