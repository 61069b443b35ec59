// The page around the game (an Emscripten pre-js, so Module is the game's): its messages and
// hints, the lock that keeps the game to one tab, the world's storage in IndexedDB and the files
// the game reads. The game starts once it holds the lock, the files it reads first are in place
// and the atlas and font are loaded.
//
// Storage: one IndexedDB record per file (database "/data", store "FILE_DATA", keyed by path, as
// the pages before this one kept it). Only what the game needs is read: at start every file but
// the chunk files, then the chunk files around each chunk file the game opens, well ahead of the
// player. A changed file is written alone, soon after the change; a synced change is also kept
// at once in localStorage (the journal), so a tab closed right after it loses nothing: the
// journal is written into IndexedDB at the next start. A failed save never stops the game: the
// changes stay in memory, the page says what is wrong in the player's words and tries again,
// opening the database anew when the browser closed it.
(function() {
    var DATA_DIR = '/data';              // the game's data directory
    var DB_NAME = '/data';               // the IndexedDB database of the world's files
    var DB_VERSION = 21;
    var STORE = 'FILE_DATA';
    // The world the game opens (its name is fixed): its chunks are read before the first frame.
    var GAME_CHUNKS_DIR = '/data/worlds/test_world/chunks';
    var START_CHUNK = [0, 0];            // the player's first chunk
    var SCREENSHOTS_DIR = '/data/screenshots/';  // F12's files: downloaded, never stored
    var LOCK_NAME = 'larch-game /data';  // one game per storage, so per browser profile
    var SAVE_AFTER_MS = 500;             // a change reaches IndexedDB this soon
    var RETRY_FIRST_MS = 1000;           // a failed save is tried again this soon, then
    var RETRY_LAST_MS = 8000;            // doubling up to this
    var SAVE_TIMEOUT_MS = 10000;         // a save with no answer by then has failed
    var READ_AHEAD = 3;                  // chunks read around each chunk file the game opens
    var NEEDED = 2;                      // chunks this near one the game opened are waited for
    var KEEP = 6;                        // clean chunk files farther than this leave memory
    var JOURNAL_PREFIX = 'larch-journal ';  // localStorage: synced changes not yet in IndexedDB
    var FILE_MODE = 33188;               // a regular file, rw-r--r--
    var MESSAGE_LINES = 6;               // lines shown at once; each fades after a while
    var CHUNK_FILE = /^(.*\/chunks)\/(-?\d+)_(-?\d+)\.chunk$/;

    var byId = function(id) { return document.getElementById(id); };
    var stateOf = function(state) { document.body.dataset.state = state; };
    var endedText = function(text) { byId('ended-text').textContent = text; };

    // The game's lines and the page's notes, newest last; they fade and go (index.html).
    var show = function(text, kind) {
        var box = byId('messages');
        if (!box) {
            return;
        }
        page.log.push(text);
        var line = document.createElement('div');
        line.className = kind;
        line.textContent = text;
        box.appendChild(line);
        line.addEventListener('animationend', function() { line.remove(); });
        while (box.childNodes.length > MESSAGE_LINES) {
            box.removeChild(box.firstChild);
        }
    };
    var note = function(text) {
        console.log(text);
        show(text, 'note');
    };
    // What holds for as long as it holds (storage full, changes not saved): one line in the
    // corner, not a message that scrolls away.
    var status = function(text) {
        var box = byId('status');
        if (box) {
            box.textContent = text || '';
            box.hidden = !text;
        }
    };
    // A failure that stops the game before it starts: said in the page's middle.
    var stop = function(text, state) {
        console.error(text);
        var box = byId('stopped');
        if (box) {
            box.textContent = text;
            box.hidden = false;
        }
        var loading = byId('loading');
        if (loading) {
            loading.hidden = true;
        }
        stateOf(state);
    };
    var progress = function(done, total, what) {
        var bar = byId('loading-bar');
        var text = byId('loading-text');
        if (bar) {
            bar.value = done;
            bar.max = total;
        }
        if (text && what) {
            text.textContent = what;
        }
    };

    var chebyshev = function(a, b) {
        return Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y));
    };
    var chunkAt = function(path) {
        var m = CHUNK_FILE.exec(path);
        return m ? {dir: m[1], x: Number(m[2]), y: Number(m[3])} : null;
    };
    var chunkPath = function(dir, x, y) {
        return dir + '/' + x + '_' + y + '.chunk';
    };
    var parentOf = function(path) {
        return path.slice(0, path.lastIndexOf('/')) || '/';
    };
    var isTemporary = function(path) {
        return path.slice(path.lastIndexOf('/') + 1).indexOf('.tmp-') >= 0;
    };
    var toBase64 = function(bytes) {
        var text = '';
        for (var i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    };
    var fromBase64 = function(text) {
        var binary = atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; ++i) {
            bytes[i] = binary.charCodeAt(i);
        }
        return bytes;
    };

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

    var page = Module.larchPage = {
        fontFamily: null,    // set once the shipped face is loaded
        frames: 0,           // frames the game ran
        drawn: 0,            // of them, frames that changed the picture and were drawn
        drawnAt: [],         // the last of them: [number, their lines]
        firstFrameMs: null,  // when the first was, in ms after the navigation began
        // The lines of the picture on the canvas and their boxes (x, y, width, height in
        // canvas pixels), for assistive tools and tests.
        texts: [],
        textBoxes: [],
        drawing: {texts: [], boxes: []},
        // Frame numbers whose pixels are kept in `captured`, for tests (Module.captureFrames).
        capture: Module.captureFrames || [],
        captured: {},
        // Work time of each frame in ms (start to end of the game's frame), kept while
        // `recordFrames` is set, for the benchmark.
        recordFrames: false,
        frameWork: [],
        ended: false,
        playing: false,  // a frame of the game now running was presented
        log: [],  // every line shown, for tests

        drewText: function(line, box) {
            page.drawing.texts.push(line);
            page.drawing.boxes.push(box);
        },
        presented: function(canvas, ctx, drawn) {
            ++page.frames;
            if (drawn) {
                ++page.drawn;
                page.drawnAt.push([page.frames, page.texts.join('\n')]);
                if (page.drawnAt.length > 1000) {
                    page.drawnAt.splice(0, 500);
                }
                page.texts = page.drawing.texts;
                page.textBoxes = page.drawing.boxes;
            }
            page.drawing = {texts: [], boxes: []};
            if (page.capture.indexOf(page.frames) >= 0) {
                page.captured[page.frames] = ctx.getImageData(0, 0, canvas.width, canvas.height);
            }
            if (!page.playing) {
                page.playing = true;
                stateOf('running');
                byId('loading').hidden = true;
                if (page.firstFrameMs === null) {
                    page.firstFrameMs = performance.now();
                    hints.start();
                }
            }
        },
        frameRan: function(start, end) {
            if (page.recordFrames) {
                page.frameWork.push(end - start);
            }
        },
        showError: function(text) {
            stop(text, 'failed');
        },
        // The game's loop has ended: its last changes are stored, and only then may another tab
        // have the world and this one play again. While a save fails the page keeps the world
        // and tries again; a tab that took it over meanwhile would read it without them.
        end: function() {
            page.ended = true;
            page.playing = false;
            var ended = byId('ended');
            var whenStored = function() {
                if (storage.dirty.size || storage.saving) {
                    stateOf('ending');
                    endedText('The game has ended, but your latest changes are not saved yet; ' +
                              'the page keeps trying. Keep this tab open until it says they are.');
                    ended.hidden = false;
                    storage.waiting.push(whenStored);
                    return;
                }
                endedText('The game has ended; your world is saved.');
                byId('play-again').hidden = false;
                ended.hidden = false;
                stateOf('ended');
                if (page.releaseLock) {
                    page.releaseLock();
                    page.releaseLock = null;
                }
            };
            byId('play-again').hidden = true;
            storage.whenSaved(whenStored);
        },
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
                s.readAround(GAME_CHUNKS_DIR, START_CHUNK[0], START_CHUNK[1]);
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
                var drop = function(path) {
                    if (!FS.analyzePath(path).exists) {
                        return;
                    }
                    FS.readdir(path).forEach(function(name) {
                        if (name === '.' || name === '..') {
                            return;
                        }
                        var child = path + '/' + name;
                        if (FS.isDir(FS.lookupPath(child).node.mode)) {
                            drop(child);
                            FS.rmdir(child);
                        } else {
                            FS.unlink(child);
                        }
                    });
                };
                drop(DATA_DIR);
                return s.start();
            });
        },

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

        written: function(dir, name) {
            var s = storage;
            var path = s.pathOf(dir, name);
            if (isTemporary(path) || (s.frozen && path.indexOf(s.frozen + '/') === 0)) {
                return;
            }
            if (path.indexOf(SCREENSHOTS_DIR) === 0) {
                download(path);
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

        // Puts `files` ('world.json', 'chunks/X_Y.chunk' -> bytes) in place of every stored file
        // of the world in worldDir, in one transaction. From the call on, the running game's
        // changes to that world are no longer stored: the page starts again on the new one.
        replaceWorld: function(worldDir, files) {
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
                    store.put({timestamp: new Date(), mode: 16893}, worldDir + '/chunks');
                    files.forEach(function(bytes, rest) {
                        store.put({timestamp: new Date(), mode: FILE_MODE, contents: new Uint8Array(bytes)},
                                  worldDir + '/' + rest);
                    });
                    transaction.oncomplete = function() { resolve(); };
                    transaction.onabort = function() { reject(transaction.error); };
                });
            });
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

    // F12's screenshot, handed to the player as a download; the page keeps no copy.
    var download = function(path) {
        var bytes = FS.readFile(path);
        var url = URL.createObjectURL(new Blob([bytes], {type: 'image/png'}));
        var link = document.createElement('a');
        link.href = url;
        link.download = path.slice(path.lastIndexOf('/') + 1);
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(function() {
            URL.revokeObjectURL(url);
            try {
                FS.unlink(path);
            } catch (ignored) {
                // already gone
            }
        }, 0);
        page.downloads = (page.downloads || 0) + 1;
    };

    // The world as a .tar of NAME/world.json and NAME/chunks/X_Y.chunk, the files' bytes as
    // stored, with the changes not yet stored: extracted into the desktop's worlds directory,
    // it is that world there.
    var worldArchive = function(worldDir) {
        var name = worldDir.slice(worldDir.lastIndexOf('/') + 1);
        var wanted = function(path) {
            var rest = path.slice(worldDir.length + 1);
            return rest === 'world.json' || /^chunks\/-?\d+_-?\d+\.chunk$/.test(rest);
        };
        return new Promise(function(resolve, reject) {
            var files = new Map();
            var read = function() {
                var transaction = storage.db.transaction(STORE, 'readonly');
                var request = transaction.objectStore(STORE).openCursor(
                    IDBKeyRange.bound(worldDir + '/', worldDir + '0', false, true));
                request.onsuccess = function() {
                    var cursor = request.result;
                    if (!cursor) {
                        return;
                    }
                    var key = String(cursor.key);
                    if (wanted(key) && cursor.value && cursor.value.contents) {
                        var c = cursor.value.contents;
                        files.set(key, new Uint8Array(c.buffer, c.byteOffset, c.byteLength));
                    }
                    cursor.continue();
                };
                transaction.oncomplete = function() {
                    storage.dirty.forEach(function(entry, path) {
                        if (path.indexOf(worldDir + '/') === 0 && wanted(path)) {
                            if (entry.bytes) {
                                files.set(path, entry.bytes);
                            } else {
                                files.delete(path);
                            }
                        }
                    });
                    resolve(tar(name, worldDir, files));
                };
                transaction.onabort = function() { reject(transaction.error); };
            };
            (storage.db ? Promise.resolve() : storage.open()).then(read, reject);
        });
    };
    // POSIX ustar: a 512-byte header per entry, the bytes padded to 512, two empty blocks.
    var tar = function(name, worldDir, files) {
        var mtime = Math.floor(Date.now() / 1000);
        var blocks = [];
        var header = function(path, size, directory) {
            var h = new Uint8Array(512);
            var put = function(text, at) {
                for (var i = 0; i < text.length; ++i) {
                    h[at + i] = text.charCodeAt(i);
                }
            };
            var octal = function(value, width) {
                return value.toString(8).padStart(width - 1, '0') + '\0';
            };
            put(path, 0);
            put(directory ? '0000755\0' : '0000644\0', 100);
            put('0000000\0', 108);
            put('0000000\0', 116);
            put(octal(size, 12), 124);
            put(octal(mtime, 12), 136);
            put('        ', 148);
            put(directory ? '5' : '0', 156);
            put('ustar\0' + '00', 257);
            var sum = 0;
            for (var i = 0; i < 512; ++i) {
                sum += h[i];
            }
            put(octal(sum, 7) + ' ', 148);
            blocks.push(h);
        };
        var file = function(path, bytes) {
            header(path, bytes.length, false);
            blocks.push(bytes);
            if (bytes.length % 512) {
                blocks.push(new Uint8Array(512 - bytes.length % 512));
            }
        };
        header(name + '/', 0, true);
        if (files.has(worldDir + '/world.json')) {
            file(name + '/world.json', files.get(worldDir + '/world.json'));
        }
        header(name + '/chunks/', 0, true);
        Array.from(files.keys()).filter(function(path) { return path.indexOf('/chunks/') >= 0; })
            .sort().forEach(function(path) {
                file(name + '/chunks/' + path.slice(path.lastIndexOf('/') + 1), files.get(path));
            });
        blocks.push(new Uint8Array(1024));
        return new Blob(blocks, {type: 'application/x-tar'});
    };
    var downloadWorld = function() {
        var worldDir = GAME_CHUNKS_DIR.slice(0, -'/chunks'.length);
        worldArchive(worldDir).then(function(archive) {
            var url = URL.createObjectURL(archive);
            var link = document.createElement('a');
            link.href = url;
            link.download = worldDir.slice(worldDir.lastIndexOf('/') + 1) + '.tar';
            document.body.appendChild(link);
            link.click();
            link.remove();
            setTimeout(function() { URL.revokeObjectURL(url); }, 60000);
            note('World downloaded as ' + link.download + ': extract it (tar -x) in the worlds ' +
                 'directory of the desktop game to play it there.');
        }, function(error) {
            note('Could not read the world from the browser\'s storage (' +
                 (error && (error.message || error)) + '); try again in a moment.');
        });
    };
    var downloadButton = byId('download');
    if (downloadButton) {
        downloadButton.addEventListener('click', function() {
            downloadWorld();
            Module.canvas.focus();
        });
    }

    // "Import world": a .tar of NAME/world.json and NAME/chunks/X_Y.chunk, as "Download world"
    // or a desktop's worlds directory gives it, checked like any world before anything is
    // written: the names, every chunk file whole and storing the position of its name
    // (the world library's classifier), world.json one the game opens. It becomes the world
    // this page plays, once the player agreed to replace the one there; the page then starts
    // again on it.
    var MAX_IMPORT_BYTES = 1 << 30;
    var readTar = function(bytes) {
        var entries = [];
        var text = function(at, length) {
            var end = at;
            while (end < at + length && bytes[end] !== 0) {
                ++end;
            }
            return String.fromCharCode.apply(null, bytes.subarray(at, end));
        };
        for (var at = 0; at + 512 <= bytes.length;) {
            var header = bytes.subarray(at, at + 512);
            if (header.every(function(b) { return b === 0; })) {
                return entries;
            }
            var sum = 0;
            for (var i = 0; i < 512; ++i) {
                sum += i >= 148 && i < 156 ? 32 : header[i];
            }
            var stored = parseInt(text(at + 148, 8).trim(), 8);
            var size = parseInt(text(at + 124, 12).trim() || '0', 8);
            if (stored !== sum || !(size >= 0) || at + 512 + size > bytes.length) {
                throw new Error('it is not a whole .tar file');
            }
            var name = text(at, 100);
            if (text(at + 257, 5) === 'ustar' && text(at + 345, 155)) {
                name = text(at + 345, 155) + '/' + name;
            }
            var type = String.fromCharCode(header[156] || 48);
            entries.push({name: name, type: type, bytes: bytes.subarray(at + 512, at + 512 + size)});
            at += 512 + Math.ceil(size / 512) * 512;
        }
        throw new Error('it is not a whole .tar file');
    };
    var callGame = function(bytes, call) {
        var pointer = Module._malloc(Math.max(1, bytes.length));
        try {
            HEAPU8.set(bytes, pointer);
            return call(pointer);
        } finally {
            Module._free(pointer);
        }
    };
    var checkWorld = function(entries) {
        var root = null;
        var files = new Map();  // 'world.json' or 'chunks/X_Y.chunk' -> bytes
        entries.forEach(function(entry) {
            var parts = entry.name.replace(/\/+$/, '').split('/');
            if (entry.name.charAt(0) === '/' || parts.some(function(p) { return p === '' || p === '.' || p === '..'; })) {
                throw new Error('it holds "' + entry.name + '", which is no name inside a world');
            }
            if (root === null) {
                root = parts[0];
            } else if (parts[0] !== root) {
                throw new Error('it holds two worlds, ' + root + ' and ' + parts[0]);
            }
            var rest = parts.slice(1).join('/');
            var directory = entry.type === '5';
            if (directory && (rest === '' || rest === 'chunks')) {
                return;
            }
            if (entry.type !== '0' || !(rest === 'world.json' || /^chunks\/-?\d+_-?\d+\.chunk$/.test(rest))) {
                throw new Error('it holds ' + entry.name + ', which is not a file of a world ' +
                                '(only world.json and chunks/X_Y.chunk are)');
            }
            files.set(rest, entry.bytes);
        });
        if (root === null) {
            throw new Error('it is empty');
        }
        var nameBytes = new TextEncoder().encode(root + '\0');
        if (!callGame(nameBytes, function(p) { return Module._larch_web_world_name_ok(p); })) {
            throw new Error('"' + root + '" cannot name a world (1 to 64 letters, digits, _ - . or spaces)');
        }
        if (files.has('world.json')) {
            var info = files.get('world.json');
            if (info.length > 65536 || !callGame(info, function(p) { return Module._larch_web_world_info_ok(p, info.length); })) {
                throw new Error(root + '/world.json is damaged (not the format, name and seed of a world)');
            }
        }
        var kinds = ['whole', 'longer than a chunk', 'holding values no tile has', 'shorter than a chunk',
                     'unreadable', 'storing another position than its name\'s', 'missing', 'not read'];
        files.forEach(function(bytes, rest) {
            var m = /^chunks\/(-?\d+)_(-?\d+)\.chunk$/.exec(rest);
            if (!m) {
                return;
            }
            var x = Number(m[1]);
            var y = Number(m[2]);
            var canonical = function(text, value) { return Number.isSafeInteger(value) && String(value) === text; };
            if (!canonical(m[1], x) || !canonical(m[2], y)) {
                throw new Error(root + '/' + rest + ' is not a chunk file\'s name');
            }
            var kind = callGame(bytes, function(p) { return Module._larch_web_chunk_kind(p, bytes.length, x, y); });
            if (kind !== 0) {
                throw new Error(root + '/' + rest + ' is ' + (kinds[kind] || 'not a chunk file'));
            }
        });
        return {name: root, files: files};
    };
    var importWorld = function(file) {
        var worldDir = GAME_CHUNKS_DIR.slice(0, -'/chunks'.length);
        var fail = function(error) {
            note('Could not import ' + file.name + ': ' + (error.message || error) + '. Nothing was changed.');
        };
        if (file.size > MAX_IMPORT_BYTES) {
            fail(new Error('it is larger than 1 GiB'));
            return;
        }
        file.arrayBuffer().then(function(buffer) {
            var world = checkWorld(readTar(new Uint8Array(buffer)));
            var chunkCount = world.files.size - (world.files.has('world.json') ? 1 : 0);
            if (!window.confirm('Replace the world in this browser with "' + world.name + '" (' +
                                chunkCount + ' chunk files)? The world there now is lost unless ' +
                                'you download it first.')) {
                note('Import of ' + file.name + ' cancelled: nothing was changed.');
                return undefined;
            }
            return storage.replaceWorld(worldDir, world.files).then(function() {
                note('Imported "' + world.name + '": the game starts again on it.');
                page.imported = world.name;
                location.reload();
            });
        }).catch(fail);
    };
    var importInput = byId('import-file');
    var importButton = byId('import');
    if (importInput && importButton) {
        importButton.addEventListener('click', function() { importInput.click(); });
        importInput.addEventListener('change', function() {
            var file = importInput.files && importInput.files[0];
            importInput.value = '';
            Module.canvas.focus();
            if (file) {
                importWorld(file);
            }
        });
    }

    // The key hint at the start, and the full list on F1.
    var hints = {
        start: function() {
            var hint = byId('hint');
            if (hint) {
                hint.hidden = false;
                hint.addEventListener('animationend', function() { hint.hidden = true; });
            }
        },
        toggle: function() {
            var keys = byId('keys');
            if (keys) {
                keys.hidden = !keys.hidden;
            }
        },
    };
    // The on-screen controls, shown on a touch screen: a button held is its key held.
    var touchControls = function() {
        var box = byId('touch');
        if (!box) {
            return;
        }
        var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
        box.hidden = !(coarse || navigator.maxTouchPoints > 0);
        window.addEventListener('touchstart', function() { box.hidden = false; }, {passive: true});
        box.querySelectorAll('button').forEach(function(button) {
            var code = button.dataset.code;
            var held = false;
            var press = function(down) {
                return function(event) {
                    event.preventDefault();
                    if (held === down || !Module.larchKey) {
                        return;
                    }
                    held = down;
                    if (down && button.setPointerCapture && event.pointerId !== undefined) {
                        button.setPointerCapture(event.pointerId);
                    }
                    Module.larchKey(code, down);
                };
            };
            button.addEventListener('pointerdown', press(true));
            ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(name) {
                button.addEventListener(name, press(false));
            });
            button.addEventListener('contextmenu', function(event) { event.preventDefault(); });
        });
    };
    touchControls();

    window.addEventListener('keydown', function(event) {
        if (event.code === 'F1') {
            event.preventDefault();  // the browser's own help
            if (!event.repeat) {
                hints.toggle();
            }
        }
    });

    Module.canvas = byId('canvas');
    Module.print = function(text) {
        console.log(text);
        var shot = /^Saved screenshot (?:.*\/)?screenshots\/([^/]+)$/.exec(text);
        if (shot) {
            show('Screenshot downloaded: ' + shot[1], 'out');
        } else {
            show(text, 'out');
        }
    };
    var lastError = '';
    Module.printErr = function(text) {
        console.error(text);
        show(text, 'err');
        lastError = text;
    };
    Module.onAbort = function(what) {
        stop('The game could not go on (' + what + '). Reload the page to play again; your ' +
             'world is kept up to its last saved change.', 'failed');
    };
    // An exit or an error in the game: the page says so instead of going still, with the
    // reason the game gave last (an exit says it on standard error first).
    Module.quit = function(code, thrown) {
        if (code === 0 || page.ended || document.body.dataset.state === 'failed') {
            return;
        }
        var exited = thrown && thrown.name === 'ExitStatus';
        var reason = exited ? lastError : (thrown && (thrown.message || String(thrown))) || '';
        stop('The game stopped' + (reason ? ': ' + reason : '.'), 'failed');
    };
    // larch.wasm could not be fetched or compiled: the page says so, not the console alone.
    var instantiate = Module.instantiateWasm;
    if (typeof WebAssembly !== 'object') {
        Module.instantiateWasm = function() {
            stop('This browser cannot run the game (it has no WebAssembly). Open the page in a ' +
                 'current Firefox, Chrome, Edge or Safari.', 'failed');
            return {};
        };
    } else if (!instantiate) {
        Module.instantiateWasm = function(imports, receive) {
            WebAssembly.instantiateStreaming(fetch('larch.wasm', {credentials: 'same-origin'}), imports)
                .catch(function() {
                    // A server that names the file's type wrongly: compile it from its bytes.
                    return fetch('larch.wasm', {credentials: 'same-origin'}).then(function(response) {
                        if (!response.ok) {
                            throw new Error('the server answered ' + response.status);
                        }
                        return response.arrayBuffer();
                    }).then(function(bytes) {
                        return WebAssembly.instantiate(bytes, imports);
                    });
                })
                .then(function(result) {
                    progress(1, 4, 'Reading your world…');
                    receive(result.instance, result.module);
                }, function(error) {
                    stop('The game could not be loaded (' + (error.message || error) + '). ' +
                         'Check the connection and reload the page.', 'failed');
                });
            return {};
        };
    }

    // Stored whenever the page may be going away; a hidden page gets no animation frames.
    var storeNow = function() {
        if (storage.started && storage.dirty.size) {
            storage.save();
        }
    };
    window.addEventListener('pagehide', storeNow);
    document.addEventListener('visibilitychange', function() {
        if (document.visibilityState === 'hidden') {
            storeNow();
        }
    });

    // Holds the lock for the page's life, or until the game ends; false when another tab has
    // it.
    var takeLock = function() {
        return new Promise(function(resolve, reject) {
            navigator.locks.request(LOCK_NAME, {ifAvailable: true}, function(lock) {
                if (!lock) {
                    resolve(false);
                    return undefined;
                }
                resolve(true);
                return new Promise(function(release) { page.releaseLock = release; });
            }).catch(reject);
        });
    };

    // "Play again" after Esc: the world's lock taken again (refused while another tab plays),
    // the world read anew, then the game started on it without a reload.
    var playAgain = function() {
        var button = byId('play-again');
        button.disabled = true;
        takeLock().then(function(locked) {
            if (!locked) {
                endedText('Larch game is running in another tab of this browser, on the same ' +
                          'world. Close that tab (or press Esc in it), then press Play again.');
                button.disabled = false;
                return undefined;
            }
            byId('ended').hidden = true;
            button.hidden = true;
            button.disabled = false;
            stateOf('loading');
            progress(1, 2, 'Reading your world…');
            byId('loading').hidden = false;
            return storage.restart().then(function() {
                progress(2, 2, 'Starting…');
                page.ended = false;
                Module.canvas.focus();
                var started = 0;
                try {
                    started = Module._larch_web_play_again();
                } catch (error) {
                    if (document.body.dataset.state !== 'failed') {
                        throw error;
                    }
                }
                // A start that failed has said why, in the page's middle.
                if (!started && document.body.dataset.state !== 'failed') {
                    throw new Error('The game could not start again. Reload the page to play.');
                }
            });
        }).catch(function(error) {
            stop(error.message || String(error), 'failed');
            if (page.releaseLock) {
                page.releaseLock();
                page.releaseLock = null;
            }
        });
    };
    var playAgainButton = byId('play-again');
    if (playAgainButton) {
        playAgainButton.addEventListener('click', playAgain);
    }

    // The atlas goes where the game reads it; when it cannot be fetched the game's own warning
    // says so and the game runs without it, as on the desktop.
    var loadAtlas = function() {
        return fetch('tiles.png').then(function(response) {
            if (!response.ok) {
                throw new Error('HTTP ' + response.status);
            }
            return response.arrayBuffer();
        }).then(function(bytes) {
            FS.mkdirTree('/assets');
            FS.writeFile('/assets/tiles.png', new Uint8Array(bytes));
        }, function(error) {
            Module.printErr('Could not fetch tiles.png: ' + error.message);
        });
    };

    // The face index.html asked for first thing, so it is usually here already.
    var loadFont = function() {
        var family = 'DejaVu Sans Mono (Larch)';  // never a face installed on the system
        var face = new FontFace(family, 'url(DejaVuSansMono.ttf)');
        return face.load().then(function(loaded) {
            document.fonts.add(loaded);
            page.fontFamily = family;
        }, function(error) {
            Module.printErr('DrawText: cannot load the font DejaVuSansMono.ttf (' +
                            (error.message || error) + '); text is not drawn');
        });
    };

    var askToPersist = function() {
        if (!navigator.storage || !navigator.storage.persist) {
            return;
        }
        navigator.storage.persisted().then(function(already) {
            return already || navigator.storage.persist();
        }).then(function(granted) {
            page.persisted = granted;
            if (!granted) {
                note('This browser may clear your world when it runs short of space (it did ' +
                     'not agree to keep this site\'s data for good).');
            }
        }, function() {});
    };

    // Offline once opened: the service worker keeps the page's files (web/sw.js).
    if (navigator.serviceWorker && window.isSecureContext) {
        navigator.serviceWorker.register('sw.js').catch(function(error) {
            console.log('The page cannot be kept for offline play: ' + (error.message || error));
        });
    }

    Module.preRun = (Module.preRun || []).concat([function() {
        addRunDependency('larch-page');
        stateOf('loading');
        progress(1, 4, 'Reading your world…');
        if (!window.isSecureContext || !navigator.locks) {
            stop('This page must be opened from a secure address (https://, or http://localhost ' +
                 'on this computer) to keep your world: browsers keep the storage it needs from ' +
                 'other pages. Open it at such an address.', 'failed');
            return;
        }
        takeLock().then(function(locked) {
            if (!locked) {
                stop('Larch game is already running in another tab of this browser, on the ' +
                     'same world. Close that tab (or press Esc in it), then reload this page.',
                     'refused');
                return undefined;
            }
            var steps = 1;
            var stepDone = function(what) {
                return function() {
                    progress(++steps, 4, what);
                };
            };
            return Promise.all([
                storage.start().then(stepDone('Loading the tiles…'), function(error) {
                    throw new Error('The browser does not let this page keep data (' +
                                    (error.message || error) + '), so the game could not ' +
                                    'keep your world. Allow this site to store data (a private ' +
                                    'window or the site\'s settings may block it), then reload.');
                }),
                loadAtlas().then(stepDone('Loading the font…')),
                loadFont().then(stepDone('Starting…')),
            ]).then(function() {
                askToPersist();
                removeRunDependency('larch-page');
            });
        }).catch(function(error) {
            stop(error.message, 'failed');
            if (page.releaseLock) {
                page.releaseLock();
            }
        });
    }]);
})();
