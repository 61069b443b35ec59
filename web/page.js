// The page around the game (an Emscripten pre-js, so Module is the game's): its messages, the
// lock that keeps the game to one tab, the world's storage in IndexedDB and the files the game
// reads. The game starts once it holds the lock and its storage, atlas and font are in place.
(function() {
    var STORAGE_DIR = '/data';          // the game's "data": IndexedDB database "/data"
    var LOCK_NAME = 'larch-game /data';  // one game per storage, so per browser profile
    var SYNC_AFTER_MS = 500;             // a change reaches IndexedDB this soon

    var messages = document.getElementById('messages');
    var stateOf = function(state) { document.body.dataset.state = state; };

    // Every line the game writes is also shown on the page: the desktop's console.
    var show = function(text, kind) {
        if (!messages) {
            return;
        }
        var line = document.createElement('div');
        line.className = kind;
        line.textContent = text;
        messages.appendChild(line);
        while (messages.childNodes.length > 200) {
            messages.removeChild(messages.firstChild);
        }
    };
    // A failure that stops the game before it starts: said in the page's middle.
    var stop = function(text, state) {
        console.error(text);
        var box = document.getElementById('stopped');
        box.textContent = text;
        box.hidden = false;
        stateOf(state);
    };

    var page = Module.larchPage = {
        fontFamily: null,  // set once the shipped face is loaded
        frames: 0,         // frames presented
        firstFrameMs: null,  // when the first was, in ms after the navigation began
        // The lines drawn in the last frame and their boxes (x, y, width, height in canvas
        // pixels), for assistive tools and tests.
        texts: [],
        textBoxes: [],
        drawing: {texts: [], boxes: []},
        // Frame numbers whose pixels are kept in `captured`, for tests (Module.captureFrames).
        capture: Module.captureFrames || [],
        captured: {},
        ended: false,

        drewText: function(line, box) {
            page.drawing.texts.push(line);
            page.drawing.boxes.push(box);
        },
        presented: function(canvas, ctx) {
            ++page.frames;
            page.texts = page.drawing.texts;
            page.textBoxes = page.drawing.boxes;
            page.drawing = {texts: [], boxes: []};
            if (page.capture.indexOf(page.frames) >= 0) {
                page.captured[page.frames] = ctx.getImageData(0, 0, canvas.width, canvas.height);
            }
            if (page.frames === 1) {
                stateOf('running');
                page.firstFrameMs = performance.now();
            }
        },

        // IndexedDB is written by copying the changed files of STORAGE_DIR in one
        // transaction (IDBFS); the game runs no frame meanwhile (web.cpp), so no file changes
        // under the copy.
        storage: {
            dirty: false,
            durable: false,
            since: 0,  // ms, the oldest change not yet stored
            busy: false,
            failure: null,  // the last failure's text, said once until a sync succeeds
            waiting: [],    // callbacks for when everything changed so far is stored

            changed: function(durable) {
                var s = page.storage;
                if (!s.dirty) {
                    s.dirty = true;
                    s.since = performance.now();
                }
                s.durable = s.durable || durable;
            },
            tick: function(now) {
                var s = page.storage;
                if (s.dirty && (s.durable || now - s.since >= SYNC_AFTER_MS)) {
                    s.sync();
                }
            },
            sync: function(done) {
                var s = page.storage;
                if (done) {
                    s.waiting.push(done);
                }
                if (s.busy) {
                    return;  // sync() runs again when this one ends, if anything is left
                }
                if (!s.dirty) {
                    s.waiting.splice(0).forEach(function(f) { f(); });
                    return;
                }
                s.busy = true;
                s.dirty = false;
                s.durable = false;
                FS.syncfs(false, function(error) {
                    s.busy = false;
                    if (error) {
                        var text = 'Could not save the world to the browser\'s storage ' +
                                   '(IndexedDB): ' + (error.message || error) +
                                   '; trying again';
                        if (text !== s.failure) {
                            Module.printErr(text);
                        }
                        s.failure = text;
                        s.changed(false);  // all of it again, later
                        s.waiting.splice(0).forEach(function(f) { f(); });
                        return;
                    }
                    if (s.failure) {
                        Module.printErr('Saved the world to the browser\'s storage again');
                        s.failure = null;
                    }
                    if (s.dirty) {
                        s.sync();
                    } else {
                        s.waiting.splice(0).forEach(function(f) { f(); });
                    }
                });
            },
        },

        showError: function(text) {
            stop(text, 'failed');
        },

        // The game's loop has ended: store the last changes, then let another tab have the
        // world.
        end: function() {
            page.ended = true;
            page.storage.sync(function() {
                stateOf('ended');
                show('The game has ended. Reload the page to play again.', 'out');
                if (page.releaseLock) {
                    page.releaseLock();
                }
            });
        },
    };

    Module.canvas = document.getElementById('canvas');
    Module.print = function(text) {
        console.log(text);
        show(text, 'out');
    };
    var lastError = '';
    Module.printErr = function(text) {
        console.error(text);
        show(text, 'err');
        lastError = text;
    };
    Module.onAbort = function(what) {
        stop('The game stopped: ' + what, 'failed');
    };
    // An exit or an error in the game: the page says so instead of going still, with the
    // reason the game gave last (an exit says it on standard error first).
    Module.quit = function(status, thrown) {
        if (status === 0 || page.ended || document.body.dataset.state === 'failed') {
            return;
        }
        var exited = thrown && thrown.name === 'ExitStatus';
        var reason = exited ? lastError : (thrown && (thrown.message || String(thrown))) || '';
        stop('The game stopped' + (reason ? ': ' + reason : '.'), 'failed');
    };

    // Stored whenever the page may be going away; a hidden page gets no animation frames.
    var storeNow = function() {
        if (page.storage.dirty) {
            page.storage.sync();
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
            if (!navigator.locks) {
                reject(new Error('this browser has no Web Locks, so a second tab could ' +
                                 'overwrite the world'));
                return;
            }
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

    var loadStorage = function() {
        return new Promise(function(resolve, reject) {
            FS.mkdir(STORAGE_DIR);
            FS.mount(IDBFS, {}, STORAGE_DIR);
            FS.syncfs(true, function(error) {
                if (error) {
                    reject(error);
                } else {
                    resolve();
                }
            });
        });
    };

    // The atlas goes where the game reads it; when it cannot be fetched the game's own warning
    // says so and the game runs without it, as on the desktop.
    var loadAtlas = function() {
        return fetch('tiles.png').then(function(response) {
            if (!response.ok) {
                throw new Error('HTTP ' + response.status);
            }
            return response.arrayBuffer();
        }).then(function(bytes) {
            FS.mkdir('/assets');
            FS.writeFile('/assets/tiles.png', new Uint8Array(bytes));
        }, function(error) {
            Module.printErr('Could not fetch tiles.png: ' + error.message);
        });
    };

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

    Module.preRun = (Module.preRun || []).concat([function() {
        addRunDependency('larch-page');
        stateOf('loading');
        takeLock().then(function(locked) {
            if (!locked) {
                stop('Larch game is already running in another tab of this browser, on the ' +
                     'same world. Close that tab (or press Esc in it), then reload this page.',
                     'refused');
                return;
            }
            return Promise.all([
                loadStorage().catch(function(error) {
                    throw new Error('The browser refused its storage (IndexedDB) for the ' +
                                    'world: ' + (error.message || error));
                }),
                loadAtlas(),
                loadFont(),
            ]).then(function() {
                removeRunDependency('larch-page');
            });
        }).catch(function(error) {
            stop(error.message + '. The game does not start.', 'failed');
            if (page.releaseLock) {
                page.releaseLock();
            }
        });
    }]);
})();
