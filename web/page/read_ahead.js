// The chunk files read ahead of the player: the game opening a chunk file brings its
// neighbours in from IndexedDB in one transaction, a frame waits only while one it may open is
// still being read, and clean chunk files far from the player leave memory.
(function(P) {
    var status = P.ui.status;
    var chebyshev = P.files.chebyshev;
    var chunkAt = P.files.chunkAt;
    var chunkPath = P.files.chunkPath;
    var storage = P.storage;
    var explain = storage.explain;
    var STORE = storage.STORE;

    var READ_AHEAD = 3;  // chunks read around each chunk file the game opens
    var NEEDED = 2;      // chunks this near one the game opened are waited for
    var KEEP = 6;        // clean chunk files farther than this leave memory

    Object.assign(storage, {
        // Resolves when no chunk file is being read any more.
        allRead: function() {
            return new Promise(function(resolve) {
                if (storage.pending.size === 0) {
                    resolve();
                } else {
                    storage.readWaiters.push(resolve);
                }
            });
        },

        readAround: function(dir, x, y) {
            var s = storage;
            for (var dy = -READ_AHEAD; dy <= READ_AHEAD; ++dy) {
                for (var dx = -READ_AHEAD; dx <= READ_AHEAD; ++dx) {
                    var path = chunkPath(dir, x + dx, y + dy);
                    if (!s.known.has(path) && !s.pending.has(path)) {
                        s.pending.set(path, {dir: dir, x: x + dx, y: y + dy});
                        s.queue.push(path);
                    }
                }
            }
            if (s.queue.length) {
                Promise.resolve().then(s.readQueued);
            }
        },

        // One transaction for the chunk files queued; a failure reads them again later.
        readQueued: function() {
            var s = storage;
            var paths = s.queue.splice(0);
            if (!paths.length) {
                return;
            }
            var again = function() {
                paths.forEach(function(path) { s.queue.push(path); });
                setTimeout(s.readQueued, s.retryMs);
            };
            if (!s.db) {
                s.open().then(s.readQueued, function() {});
                again();
                return;
            }
            var results = new Map();
            try {
                var transaction = s.db.transaction(STORE, 'readonly');
                var store = transaction.objectStore(STORE);
                paths.forEach(function(path) {
                    var request = store.get(path);
                    request.onsuccess = function() { results.set(path, request.result); };
                });
                transaction.oncomplete = function() {
                    paths.forEach(function(path) {
                        var chunk = s.pending.get(path);
                        s.pending.delete(path);
                        // The game may have written the file meanwhile: its bytes are newer.
                        if (!chunk || s.known.has(path) || s.dirty.has(path)) {
                            return;
                        }
                        var record = results.get(path);
                        if (record && record.contents) {
                            FS.mkdirTree(chunk.dir);
                            FS.writeFile(path, new Uint8Array(record.contents.buffer,
                                                              record.contents.byteOffset,
                                                              record.contents.byteLength));
                        }
                        s.known.set(path, chunk);
                    });
                    if (s.pending.size === 0) {
                        s.readWaiters.splice(0).forEach(function(f) { f(); });
                    }
                };
                transaction.onabort = function() {
                    s.db = null;
                    again();
                };
            } catch (error) {
                s.db = null;
                again();
            }
        },

        // Whether the next frame may run: no chunk file it could open is still being read.
        ready: function() {
            var s = storage;
            if (!s.started) {
                return false;
            }
            var waiting = false;
            s.pending.forEach(function(chunk) {
                s.touched.forEach(function(near) {
                    if (near.dir === chunk.dir && chebyshev(near, chunk) <= NEEDED) {
                        waiting = true;
                    }
                });
            });
            if (!waiting) {
                if (s.waitingSince !== null) {
                    s.waitingSince = null;
                    status(s.failure ? explain(s.failure).short : '');
                }
                return true;
            }
            var now = performance.now();
            if (s.waitingSince === null) {
                s.waitingSince = now;
            } else if (now - s.waitingSince > 1000) {
                status('Waiting for the browser\'s storage…');
            }
            return false;
        },

        // The game opens a file: a chunk file's neighbours are read ahead, and chunk files far
        // from it leave memory when they are stored.
        opening: function(dir, name) {
            var s = storage;
            var path = s.pathOf(dir, name);
            var chunk = chunkAt(path);
            if (!chunk) {
                return;
            }
            s.touched.set(path, chunk);
            s.known.forEach(function(other, otherPath) {
                if (other.dir === chunk.dir && chebyshev(other, chunk) > KEEP && !s.dirty.has(otherPath)) {
                    s.known.delete(otherPath);
                    s.touched.delete(otherPath);
                    try {
                        FS.unlink(otherPath);
                    } catch (error) {
                        // known not to be stored: no file
                    }
                }
            });
            s.touched.forEach(function(other, otherPath) {
                if (chebyshev(other, chunk) > KEEP) {
                    s.touched.delete(otherPath);
                }
            });
            s.readAround(chunk.dir, chunk.x, chunk.y);
        },
    });
})(LarchPage);
