// The world's files in IndexedDB: one record per file (database "/data", store "FILE_DATA",
// keyed by path, as the pages before this one kept it). Only what the game needs is read: at
// start every file but the chunk files, then the chunk files around each chunk file the game
// opens, well ahead of the player (read_ahead.js). A changed file is written alone, soon after
// the change; a synced change is also kept at once in localStorage (the journal), so a tab
// closed right after it loses nothing: the journal is written into IndexedDB at the next start.
// A failed save never stops the game: the changes stay in memory, the page says what is wrong in
// the player's words and tries again, opening the database anew when the browser closed it.
(function(P) {
    var page = Module.larchPage;
    var ui = P.ui;
    var show = ui.show;
    var note = ui.note;
    var status = ui.status;
    var chunkAt = P.files.chunkAt;
    var parentOf = P.files.parentOf;
    var isTemporary = P.files.isTemporary;
    var emptyDirectory = P.files.emptyDirectory;
    var toBase64 = P.files.toBase64;
    var fromBase64 = P.files.fromBase64;

    var DATA_DIR = '/data';              // the game's data directory
    var DB_NAME = '/data';               // the IndexedDB database of the world's files
    var DB_VERSION = 21;
    var STORE = 'FILE_DATA';
    var START_CHUNK = [0, 0];            // the player's first chunk
    var SCREENSHOTS_DIR = '/data/screenshots/';  // F12's files: downloaded, never stored
    var SAVE_AFTER_MS = 500;             // a change reaches IndexedDB this soon
    var RETRY_FIRST_MS = 1000;           // a failed save is tried again this soon, then
    var RETRY_LAST_MS = 8000;            // doubling up to this
    var SAVE_TIMEOUT_MS = 10000;         // a save with no answer by then has failed
    var JOURNAL_PREFIX = 'larch-journal ';  // localStorage: synced changes not yet in IndexedDB
    var FILE_MODE = 33188;               // a regular file, rw-r--r--


    // Why the browser would not store, in the player's words, and whether the database must be
    // opened anew.
    var explain = function(error) {
        var name = (error && error.name) || '';
        if (name === 'QuotaExceededError') {
            return {text: 'The browser\'s storage for this page is full, so your latest changes ' +
                          'are not saved yet. Free some space (or allow this site more ' +
                          'storage); the game keeps them and saves them as soon as it can.',
                    short: 'Not saved: storage full', reopen: false};
        }
        if (name === 'SecurityError') {
            return {text: 'The browser does not let this page store data any more, so your ' +
                          'latest changes are not saved yet. Allow this site to store data; ' +
                          'the game keeps them and saves them as soon as it can.',
                    short: 'Not saved: storage blocked', reopen: true};
        }
        return {text: 'The browser\'s storage stopped answering (' + (error && (error.message || error)) +
                      '), so your latest changes are not saved yet. The game keeps them and ' +
                      'tries again.',
                short: 'Not saved yet: reconnecting to storage', reopen: true};
    };

    var storage = page.storage = {
        db: null,
        openRequest: null,   // the database being opened, a promise
        started: false,      // the files the game reads first are in place
        dirty: new Map(),    // path -> {seq, bytes (null: removed)}: not yet in IndexedDB
        seq: 0,
        journaled: new Map(),  // path -> seq of its journal entry in localStorage
        known: new Map(),    // chunk path -> chunk: in memory, or known not to be stored
        pending: new Map(),  // chunk path -> chunk: being read from IndexedDB
        queue: [],           // chunk paths to read in the next batch
        touched: new Map(),  // chunk path -> chunk: opened by the game, near the last one
        readWaiters: [],     // callbacks for when no chunk file is being read
        saving: false,
        saveTimer: null,
        retryMs: RETRY_FIRST_MS,
        failure: null,       // the text of the failure said last, until a save succeeds
        frozen: null,        // a world directory being replaced: the game's changes to it are dropped
        waiting: [],         // callbacks for when everything changed so far is stored
        saveTimes: [],       // ms per save, for the benchmark
        waitingSince: null,  // when frames began to wait for a chunk file

        pathOf: function(fd, name) {
            var base = fd === -100 ? FS.cwd() : FS.getStream(fd).path;
            var path = name === undefined ? base : (name.charAt(0) === '/' ? name : base + '/' + name);
            return path.replace(/\/+/g, '/');
        },

        // Opens the database (making its store when it is new); resolves to whether it was
        // made anew. Made anew after the start, it means the browser dropped what it held: the
        // page then stores all it has again.
        open: function() {
            var s = storage;
            if (s.openRequest) {
                return s.openRequest;
            }
            s.openRequest = new Promise(function(resolve, reject) {
                var request;
                try {
                    request = indexedDB.open(DB_NAME, DB_VERSION);
                } catch (error) {
                    reject(error);
                    return;
                }
                var made = false;
                request.onupgradeneeded = function() {
                    var db = request.result;
                    if (!db.objectStoreNames.contains(STORE)) {
                        db.createObjectStore(STORE).createIndex('timestamp', 'timestamp', {unique: false});
                        made = true;
                    }
                };
                request.onsuccess = function() {
                    var db = request.result;
                    db.onclose = function() {
                        if (s.db === db) {
                            s.db = null;
                        }
                    };
                    db.onversionchange = function() {
                        db.close();
                        if (s.db === db) {
                            s.db = null;
                        }
                    };
                    s.db = db;
                    if (made && s.started) {
                        s.storeEverything();
                    }
                    resolve(made);
                };
                request.onerror = function() {
                    reject(request.error);
                };
            }).finally(function() {
                s.openRequest = null;
            });
            return s.openRequest;
        },

        // Every file but the chunk files (and screenshots), into memory: a cursor that jumps
        // over each chunks directory, so its cost does not grow with the world.
        loadFirst: function() {
            return new Promise(function(resolve, reject) {
                var transaction = storage.db.transaction(STORE, 'readonly');
                var request = transaction.objectStore(STORE).openCursor();
                request.onsuccess = function() {
                    var cursor = request.result;
                    if (!cursor) {
                        return;
                    }
                    var key = String(cursor.key);
                    var chunks = /^(.*\/chunks)\//.exec(key);
                    if (chunks) {
                        cursor.continue(chunks[1] + '0');  // '0' follows '/': past the directory
                        return;
                    }
                    if (key.indexOf(SCREENSHOTS_DIR) === 0) {
                        cursor.continue(SCREENSHOTS_DIR.slice(0, -1) + '0');
                        return;
                    }
                    var record = cursor.value;
                    if (record && FS.isDir(record.mode)) {
                        FS.mkdirTree(key);
                    } else if (record && record.contents && !isTemporary(key)) {
                        FS.mkdirTree(parentOf(key));
                        FS.writeFile(key, new Uint8Array(record.contents.buffer,
                                                         record.contents.byteOffset,
                                                         record.contents.byteLength));
                    }
                    cursor.continue();
                };
                transaction.oncomplete = function() { resolve(); };
                transaction.onabort = function() { reject(transaction.error); };
            });
        },

        // The journal's changes over what IndexedDB held: they are stored again like any change.
        replayJournal: function() {
            var entries = [];
            try {
                for (var i = 0; i < localStorage.length; ++i) {
                    var key = localStorage.key(i);
                    if (key && key.indexOf(JOURNAL_PREFIX) === 0) {
                        entries.push([key.slice(JOURNAL_PREFIX.length), JSON.parse(localStorage.getItem(key))]);
                    }
                }
            } catch (error) {
                return;  // no localStorage: nothing was journaled either
            }
            var s = storage;
            entries.forEach(function(entry) {
                var path = entry[0];
                var record = entry[1];
                s.seq = Math.max(s.seq, record.seq);
                if (record.data !== null) {
                    FS.mkdirTree(parentOf(path));
                    FS.writeFile(path, fromBase64(record.data));
                } else if (FS.analyzePath(path).exists) {
                    FS.unlink(path);
                }
                s.dirty.set(path, {seq: record.seq, bytes: record.data !== null ? FS.readFile(path) : null});
                s.journaled.set(path, record.seq);
                var chunk = chunkAt(path);
                if (chunk) {
                    s.known.set(path, chunk);
                }
            });
        },

        start: function() {
            var s = storage;
            return (s.db ? Promise.resolve() : s.open()).then(function() {
                return s.loadFirst();
            }).then(function() {
                s.replayJournal();
                return s.allRead();
            }).then(function() {
                s.started = true;
                if (s.dirty.size) {
                    s.saveSoon(0);
                }
            });
        },

        // For "Play again": another tab may have played the world since this one let it go, so
        // the page's copy of its files is dropped and read again, as at the start. Everything
        // this tab changed was stored before it let the world go.
        restart: function() {
            var s = storage;
            return s.allRead().then(function() {
                s.started = false;
                s.known.clear();
                s.touched.clear();
                s.journaled.clear();
                emptyDirectory(DATA_DIR);
                return s.start();
            });
        },

        // The chunk files a start of the world in worldDir reads first, read from IndexedDB.
        prepare: function(worldDir) {
            storage.readAround(worldDir + '/chunks', START_CHUNK[0], START_CHUNK[1]);
            return storage.allRead();
        },

        // How many chunk files IndexedDB holds of the world in worldDir.
        chunkCount: function(worldDir) {
            return (storage.db ? Promise.resolve() : storage.open()).then(function() {
                return new Promise(function(resolve, reject) {
                    var request = storage.db.transaction(STORE, 'readonly').objectStore(STORE)
                        .count(IDBKeyRange.bound(worldDir + '/chunks/', worldDir + '/chunks0', false, true));
                    request.onsuccess = function() { resolve(request.result); };
                    request.onerror = function() { reject(request.error); };
                });
            });
        },

        // What the page held in memory of worldDir is gone or moved (the world library renamed
        // or deleted it there): the stored records follow, moved under newDir or dropped when
        // newDir is null. The transaction is made at once, before any save the change itself
        // queued, so a file the change wrote anew (world.json) is stored after the move.
        moveStored: function(worldDir, newDir) {
            var s = storage;
            var range = IDBKeyRange.bound(worldDir + '/', worldDir + '0', false, true);
            var forget = function(map) {
                Array.from(map.keys()).forEach(function(path) {
                    if (path.indexOf(worldDir + '/') === 0) {
                        map.delete(path);
                    }
                });
            };
            forget(s.known);
            forget(s.touched);
            return new Promise(function(resolve, reject) {
                var transaction = s.db.transaction(STORE, 'readwrite');
                var store = transaction.objectStore(STORE);
                if (newDir === null) {
                    store.delete(range);
                    store.delete(worldDir);
                } else {
                    var request = store.openCursor(range);
                    request.onsuccess = function() {
                        var cursor = request.result;
                        if (!cursor) {
                            return;
                        }
                        var key = String(cursor.key);
                        store.put(cursor.value, newDir + key.slice(worldDir.length));
                        cursor.delete();
                        cursor.continue();
                    };
                }
                transaction.oncomplete = function() { resolve(); };
                transaction.onabort = function() { reject(transaction.error); };
            });
        },

        written: function(dir, name) {
            var s = storage;
            var path = s.pathOf(dir, name);
            if (isTemporary(path) || (s.frozen && path.indexOf(s.frozen + '/') === 0)) {
                return;
            }
            if (path.indexOf(SCREENSHOTS_DIR) === 0) {
                P.transfer.downloadScreenshot(path);
                return;
            }
            var bytes;
            try {
                bytes = FS.readFile(path);
            } catch (error) {
                return;  // a directory: made again from its files' paths
            }
            s.dirty.set(path, {seq: ++s.seq, bytes: bytes});
            var chunk = chunkAt(path);
            if (chunk) {
                s.known.set(path, chunk);
            }
            s.saveSoon(SAVE_AFTER_MS);
        },

        removed: function(dir, name) {
            var s = storage;
            var path = s.pathOf(dir, name);
            if (isTemporary(path) || path.indexOf(SCREENSHOTS_DIR) === 0 ||
                (s.frozen && path.indexOf(s.frozen + '/') === 0)) {
                return;
            }
            s.dirty.set(path, {seq: ++s.seq, bytes: null});
            s.saveSoon(SAVE_AFTER_MS);
        },

        // A synced directory: its changes go into the journal now, then to IndexedDB at once.
        synced: function(fd) {
            var s = storage;
            var dir = s.pathOf(fd);
            if (s.frozen && (dir + '/').indexOf(s.frozen + '/') === 0) {
                return;
            }
            s.dirty.forEach(function(entry, path) {
                if (parentOf(path) !== dir && path !== dir) {
                    return;
                }
                if (s.journaled.get(path) === entry.seq) {
                    return;
                }
                try {
                    localStorage.setItem(JOURNAL_PREFIX + path, JSON.stringify(
                        {seq: entry.seq, data: entry.bytes ? toBase64(entry.bytes) : null}));
                    s.journaled.set(path, entry.seq);
                } catch (error) {
                    s.journalFailed(error);
                }
            });
            s.saveSoon(0);
        },
        journalFailed: function(error) {
            if (!storage.journalFailure) {
                storage.journalFailure = true;
                note('The browser would not keep your latest change at once (' +
                     (error.message || error) + '): close the tab only once it is saved.');
            }
        },

        saveSoon: function(ms) {
            var s = storage;
            if (s.saveTimer !== null || s.saving || !s.started) {
                if (ms === 0 && s.saveTimer !== null && !s.failure) {
                    clearTimeout(s.saveTimer);
                    s.saveTimer = null;
                } else {
                    return;
                }
            }
            s.saveTimer = setTimeout(function() {
                s.saveTimer = null;
                s.save();
            }, ms);
        },

        // Writes every changed file in one transaction. Whatever happens, the game goes on; a
        // file counts as saved only once the transaction completed.
        save: function() {
            var s = storage;
            if (s.saving) {
                return;
            }
            if (!s.dirty.size) {
                s.waiting.splice(0).forEach(function(f) { f(); });
                return;
            }
            if (!s.db) {
                s.open().then(function() {
                    s.save();
                }, function(error) {
                    s.failed(error);
                });
                return;
            }
            var batch = [];
            s.dirty.forEach(function(entry, path) { batch.push([path, entry]); });
            s.saving = true;
            var began = performance.now();
            var done = false;
            var timer = null;
            var finish = function(error) {
                if (done) {
                    return;
                }
                done = true;
                clearTimeout(timer);
                s.saving = false;
                if (error) {
                    s.failed(error);
                    return;
                }
                s.saveTimes.push(performance.now() - began);
                batch.forEach(function(item) {
                    var path = item[0];
                    var entry = item[1];
                    if (s.dirty.get(path) === entry) {
                        s.dirty.delete(path);
                    }
                    // A journal entry as old as the bytes stored, or older, is done with: left,
                    // it would bring older bytes back at the next start.
                    if (s.journaled.has(path) && s.journaled.get(path) <= entry.seq) {
                        s.journaled.delete(path);
                        try {
                            localStorage.removeItem(JOURNAL_PREFIX + path);
                        } catch (ignored) {
                            // read again at the next start: the same bytes
                        }
                    }
                });
                s.retryMs = RETRY_FIRST_MS;
                if (s.failure) {
                    s.failure = null;
                    status('');
                    note('Your world is saved again.');
                }
                if (s.dirty.size) {
                    s.saveSoon(SAVE_AFTER_MS);
                } else {
                    s.waiting.splice(0).forEach(function(f) { f(); });
                }
            };
            try {
                var transaction = s.db.transaction(STORE, 'readwrite');
                var store = transaction.objectStore(STORE);
                batch.forEach(function(item) {
                    if (item[1].bytes) {
                        store.put({timestamp: new Date(), mode: FILE_MODE, contents: item[1].bytes}, item[0]);
                    } else {
                        store.delete(item[0]);
                    }
                });
                transaction.oncomplete = function() { finish(null); };
                transaction.onabort = function() {
                    finish(transaction.error || new DOMException('the save was cancelled', 'AbortError'));
                };
            } catch (error) {
                finish(error);
            }
            // A browser that never answers (a storage gone wrong) must not hold the saves.
            timer = setTimeout(function() {
                finish(new DOMException('no answer in ' + SAVE_TIMEOUT_MS / 1000 + ' s', 'TimeoutError'));
            }, SAVE_TIMEOUT_MS);
        },

        failed: function(error) {
            var s = storage;
            var why = explain(error);
            if (why.reopen && s.db) {
                try {
                    s.db.close();
                } catch (ignored) {
                    // closing already
                }
                s.db = null;
            }
            if (!s.failure || explain(s.failure).text !== why.text) {
                console.error(why.text);
                show(why.text, 'err');
            }
            s.failure = error;
            status(why.short);
            s.waiting.splice(0).forEach(function(f) { f(); });
            if (s.saveTimer === null) {
                s.saveTimer = setTimeout(function() {
                    s.saveTimer = null;
                    s.save();
                }, s.retryMs);
            }
            s.retryMs = Math.min(RETRY_LAST_MS, s.retryMs * 2);
        },

        // The database was made anew while the game ran (the site's data was cleared): every
        // file the page holds is stored again, so the world is whole once more.
        storeEverything: function() {
            var s = storage;
            var visit = function(path) {
                var node;
                try {
                    node = FS.lookupPath(path).node;
                } catch (error) {
                    return;
                }
                if (FS.isDir(node.mode)) {
                    FS.readdir(path).forEach(function(name) {
                        if (name !== '.' && name !== '..') {
                            visit(path + '/' + name);
                        }
                    });
                } else if (FS.isFile(node.mode) && !isTemporary(path) && !s.dirty.has(path)) {
                    s.dirty.set(path, {seq: ++s.seq, bytes: FS.readFile(path)});
                }
            };
            visit(DATA_DIR);
            note('The browser had dropped the stored world; it is being saved again from this page.');
        },

        // An import's first step: what IndexedDB held of the world in worldDir goes, and the new
        // world's directories and world.json (`info`, or null) take its place; the game's
        // changes to it are dropped from now until worldReplaced.
        clearWorld: function(worldDir, info) {
            var s = storage;
            var inWorld = function(path) { return path.indexOf(worldDir + '/') === 0; };
            s.frozen = worldDir;
            Array.from(s.dirty.keys()).filter(inWorld).forEach(function(path) { s.dirty.delete(path); });
            Array.from(s.journaled.keys()).filter(inWorld).forEach(function(path) {
                s.journaled.delete(path);
                try {
                    localStorage.removeItem(JOURNAL_PREFIX + path);
                } catch (ignored) {
                    // no journal then
                }
            });
            return (s.db ? Promise.resolve() : s.open()).then(function() {
                return new Promise(function(resolve, reject) {
                    var transaction = s.db.transaction(STORE, 'readwrite');
                    var store = transaction.objectStore(STORE);
                    store.delete(IDBKeyRange.bound(worldDir + '/', worldDir + '0', false, true));
                    store.put({timestamp: new Date(), mode: 16893}, worldDir);
                    store.put({timestamp: new Date(), mode: 16893}, worldDir + '/chunks');
                    if (info) {
                        store.put({timestamp: new Date(), mode: FILE_MODE, contents: new Uint8Array(info)},
                                  worldDir + '/world.json');
                    }
                    transaction.oncomplete = function() { resolve(); };
                    transaction.onabort = function() { reject(transaction.error); };
                });
            });
        },
        // Files [path, bytes] stored in one transaction.
        putFiles: function(files) {
            var s = storage;
            return (s.db ? Promise.resolve() : s.open()).then(function() {
                return new Promise(function(resolve, reject) {
                    var transaction = s.db.transaction(STORE, 'readwrite');
                    var store = transaction.objectStore(STORE);
                    var now = new Date();
                    files.forEach(function(file) {
                        store.put({timestamp: now, mode: FILE_MODE, contents: file[1]}, file[0]);
                    });
                    transaction.oncomplete = function() { resolve(); };
                    transaction.onabort = function() { reject(transaction.error); };
                });
            });
        },
        // An import's end: what the page held of the world before goes; its files other than
        // chunk files come in, as at a start, and its chunk files are read as the game opens
        // them.
        worldReplaced: function(worldDir, info) {
            var s = storage;
            var inWorld = function(path) { return path.indexOf(worldDir + '/') === 0; };
            Array.from(s.known.keys()).filter(inWorld).forEach(function(path) { s.known.delete(path); });
            Array.from(s.touched.keys()).filter(inWorld).forEach(function(path) { s.touched.delete(path); });
            emptyDirectory(worldDir);
            FS.mkdirTree(worldDir + '/chunks');
            if (info) {
                FS.writeFile(worldDir + '/world.json', info);
            }
            s.frozen = null;
            return Promise.resolve();
        },

        // Calls `done` once everything changed so far is stored, or a save failed.
        whenSaved: function(done) {
            var s = storage;
            if (!s.dirty.size && !s.saving) {
                done();
                return;
            }
            s.waiting.push(done);
            if (s.saveTimer !== null) {
                clearTimeout(s.saveTimer);
                s.saveTimer = null;
            }
            s.save();
        },
    };

    storage.STORE = STORE;
    storage.explain = explain;
    P.storage = storage;
})(LarchPage);
