// Loading the game: the game's lines and how it ends, larch.wasm, the lock that keeps the game
// to one tab, the atlas, the font, the first read of the world, and "Play again" after Esc.
(function(P) {
    var STATE = P.STATE;
    var page = Module.larchPage;
    var ui = P.ui;
    var byId = ui.byId;
    var show = ui.show;
    var note = ui.note;
    var stop = ui.stop;
    var progress = ui.progress;
    var stateOf = ui.stateOf;
    var endedText = ui.endedText;
    var storage = P.storage;
    var LOCK_NAME = 'larch-game /data';  // one game per storage, so per browser profile

    Module.canvas = byId('canvas');
    Module.print = function(text) {
        console.log(text);
        ui.printed(text);
        var shot = /^Saved screenshot (?:.*\/)?screenshots\/([^/]+)$/.exec(text);
        if (shot) {
            show('Screenshot downloaded: ' + shot[1], 'out');
        }
    };
    var lastError = '';
    Module.printErr = function(text) {
        console.error(text);
        lastError = text;
        // Before a game runs nothing else would show it.
        if (page.playing) {
            ui.printed(text);
        } else {
            show(text, 'err');
        }
    };
    Module.onAbort = function(what) {
        stop('The game could not go on (' + what + '). Reload the page to play again; your ' +
             'world is kept up to its last saved change.', STATE.FAILED);
    };
    // An exit or an error in the game: the page says so instead of going still, with the
    // reason the game gave last (an exit says it on standard error first).
    Module.quit = function(code, thrown) {
        if (code === 0 || page.ended || document.body.dataset.state === STATE.FAILED) {
            return;
        }
        var exited = thrown && thrown.name === 'ExitStatus';
        var reason = exited ? lastError : (thrown && (thrown.message || String(thrown))) || '';
        stop('The game stopped' + (reason ? ': ' + reason : '.'), STATE.FAILED);
    };
    // larch.wasm could not be fetched or compiled: the page says so, not the console alone.
    var instantiate = Module.instantiateWasm;
    if (typeof WebAssembly !== 'object') {
        Module.instantiateWasm = function() {
            stop('This browser cannot run the game (it has no WebAssembly). Open the page in a ' +
                 'current Firefox, Chrome, Edge or Safari.', STATE.FAILED);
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
                         'Check the connection and reload the page.', STATE.FAILED);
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
            stateOf(STATE.LOADING);
            progress(1, 2, 'Reading your world…');
            byId('loading').hidden = false;
            return storage.restart().then(function() {
                progress(2, 2, 'Starting…');
                var current = P.worlds.current;
                return P.worlds.play(current ? current.name : 'test_world', '');
            });
        }).catch(function(error) {
            stop(error.message || String(error), STATE.FAILED);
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

    // Said to the player once in this browser, not at every start.
    var STORAGE_NOTE = 'larch-said storage note';
    var saidBefore = function(key) {
        try {
            if (localStorage.getItem(key)) {
                return true;
            }
            localStorage.setItem(key, '1');
        } catch (ignored) {
            // no localStorage: said each time, as nothing can keep that it was
        }
        return false;
    };
    var askToPersist = function() {
        if (!navigator.storage || !navigator.storage.persist) {
            return;
        }
        navigator.storage.persisted().then(function(already) {
            return already || navigator.storage.persist();
        }).then(function(granted) {
            page.persisted = granted;
            if (!granted && !saidBefore(STORAGE_NOTE)) {
                note('Your world is kept in this browser, which may clear it when short of ' +
                     'space: Download world now and then to keep a copy.');
            }
        }, function() {});
    };

    // Offline once opened: the service worker keeps the page's files (web/sw.js).
    if (navigator.serviceWorker && window.isSecureContext) {
        navigator.serviceWorker.register('sw.js').catch(function(error) {
            console.log('The page cannot be kept for offline play: ' + (error.message || error));
        });
    }

    // The site's data refused (a browser set to block it, or a private window): what it is
    // and what to do, whichever call of the storage (the lock, IndexedDB) found it.
    var BLOCKED = 'The browser does not let this page keep data ({why}), so the game could not ' +
                  'keep your world. Allow this site to store data (a private window or the site\'s ' +
                  'settings may block it), then reload.';
    var blocked = function(error) {
        return new Error(BLOCKED.replace('{why}', (error && (error.message || error)) || 'refused'));
    };

    // After the game's code is up: the first world started (web/page/worlds.js).
    Module.postRun = (Module.postRun || []).concat([function() {
        P.worlds.first().catch(function(error) {
            stop(error.message || String(error), STATE.FAILED);
        });
    }]);

    P.start = {takeLock: takeLock};

    Module.preRun = (Module.preRun || []).concat([function() {
        addRunDependency('larch-page');
        stateOf(STATE.LOADING);
        progress(1, 4, 'Reading your world…');
        if (!window.isSecureContext || !navigator.locks) {
            stop('This page must be opened from a secure address (https://, or http://localhost ' +
                 'on this computer) to keep your world: browsers keep the storage it needs from ' +
                 'other pages. Open it at such an address.', STATE.FAILED);
            return;
        }
        takeLock().catch(function(error) {
            throw blocked(error);
        }).then(function(locked) {
            if (!locked) {
                stop('Larch game is already running in another tab of this browser, on the ' +
                     'same world. Close that tab (or press Esc in it), then reload this page.',
                     STATE.REFUSED);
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
                    throw blocked(error);
                }),
                loadAtlas().then(stepDone('Loading the font…')),
                loadFont().then(stepDone('Starting…')),
                ui.readLayout(),
            ]).then(function() {
                askToPersist();
                removeRunDependency('larch-page');
            });
        }).catch(function(error) {
            stop(error.message, STATE.FAILED);
            if (page.releaseLock) {
                page.releaseLock();
            }
        });
    }]);
})(LarchPage);
