// The worlds of this browser by name and seed, as the desktop's --choose-world lists them: each
// world's name, seed and chunk files; "New world" with a name and a seed offered; rename; delete
// after asking; a link that names a world and its seed. Every rule and its words are the world
// library's, asked through the game (web/main.cpp); the page only shows them.
(function(P) {
    var STATE = P.STATE;
    var page = Module.larchPage;
    var ui = P.ui;
    var byId = ui.byId;
    var storage = P.storage;
    var WORLDS_DIR = '/data/worlds';

    // Text in and out of the game's exported calls.
    var withText = function(texts, call) {
        var pointers = texts.map(function(text) {
            var bytes = new TextEncoder().encode(text + '\0');
            var pointer = Module._malloc(bytes.length);
            HEAPU8.set(bytes, pointer);
            return pointer;
        });
        try {
            return UTF8ToString(call.apply(null, pointers));
        } finally {
            pointers.forEach(function(pointer) { Module._free(pointer); });
        }
    };
    var game = {
        nameMessage: function(name) { return withText([name], Module._larch_web_world_name_message); },
        seedMessage: function(seed) { return withText([seed], Module._larch_web_seed_message); },
        randomSeed: function() { return UTF8ToString(Module._larch_web_random_seed()); },
        offeredName: function(names) { return withText([names.join('\n')], Module._larch_web_offered_name); },
        lastPlayed: function() { return UTF8ToString(Module._larch_web_last_played()); },
        seedOf: function(name, hasChunks) {
            var text = withText([name], function(p) { return Module._larch_web_world_seed(p, hasChunks ? 1 : 0); });
            var lines = text.split('\n');
            return {seed: lines[0], text: lines.slice(1).join('\n')};
        },
        play: function(name, seed) { return withText([name, seed], Module._larch_web_play); },
        rename: function(name, newName) { return withText([name, newName], Module._larch_web_rename_world); },
        remove: function(name) { return withText([name], Module._larch_web_delete_world); },
    };

    var dirOf = function(name) { return WORLDS_DIR + '/' + name; };
    // The worlds the page holds: the directories of the worlds directory that may name a world.
    var names = function() {
        if (!FS.analyzePath(WORLDS_DIR).exists) {
            return [];
        }
        return FS.readdir(WORLDS_DIR).filter(function(name) {
            return name !== '.' && name !== '..' && FS.isDir(FS.lookupPath(dirOf(name)).node.mode) &&
                   game.nameMessage(name) === '';
        }).sort();
    };

    // The storage this tab's again once its game ended and let it go: the lock taken (refused
    // while another tab plays) and the files read anew, as "Play again" does.
    var holdStorage = function() {
        if (!page.ended || page.releaseLock) {
            return Promise.resolve();
        }
        return P.start.takeLock().then(function(locked) {
            if (!locked) {
                throw new Error('Larch game is running in another tab of this browser, on the same ' +
                                'worlds. Close that tab (or press Esc in it), then try again.');
            }
            return storage.restart();
        });
    };

    var worlds = {
        current: null,    // the world being played, or last played in this page: {name, seed}
        switchTo: null,   // the world to start once the game now running has ended
        game: game,
        dirOf: dirOf,
        names: names,

        // The link that opens the world being played: its seed and its name.
        link: function() {
            var current = worlds.current;
            if (!current) {
                return '';
            }
            var url = new URL(location.href);
            url.search = '?seed=' + encodeURIComponent(current.seed) + '&world=' + encodeURIComponent(current.name);
            url.hash = '';
            return url.href;
        },

        // Starts the game on NAME (SEED '' for the world's own): its first chunk files read,
        // then the game's start-up. A world that cannot be opened is said in the list.
        play: function(name, seed) {
            if (page.playing || (document.body.dataset.state === STATE.RUNNING && !page.ended)) {
                worlds.switchTo = {name: name, seed: seed};
                Module.larchKey('Escape', true);
                Module.larchKey('Escape', false);
                return Promise.resolve();
            }
            return holdStorage().then(function() {
                return storage.prepare(dirOf(name));
            }).then(function() {
                ui.stateOf(STATE.LOADING);
                byId('ended').hidden = true;
                byId('play-again').hidden = true;
                page.ended = false;
                Module.canvas.focus();
                var why = game.play(name, seed);
                if (why) {
                    worlds.show(why);
                    return;
                }
                worlds.hide();
                var known = game.seedOf(name, true);
                worlds.current = {name: name, seed: known.seed};
            }, function(error) {
                worlds.show(error.message || String(error));
            });
        },

        // The list, with `message` said above it (why a world could not be opened or changed).
        show: function(message) {
            var panel = byId('worlds');
            if (!panel) {
                return Promise.resolve();
            }
            panel.hidden = false;
            if (!page.playing) {
                byId('loading').hidden = true;
                if (document.body.dataset.state === STATE.LOADING) {
                    ui.stateOf(STATE.CHOOSING);
                }
            }
            byId('worlds-message').textContent = message || '';
            var link = worlds.link();
            byId('worlds-link').textContent = link;
            byId('worlds-copy').hidden = !link;
            var list = byId('worlds-list');
            var all = names();
            return Promise.all(all.map(function(name) {
                return storage.chunkCount(dirOf(name)).catch(function() { return 0; });
            })).then(function(counts) {
                list.textContent = '';
                all.forEach(function(name, i) {
                    var seed = game.seedOf(name, counts[i] > 0);
                    var row = document.createElement('li');
                    row.dataset.world = name;
                    var text = document.createElement('span');
                    text.className = 'world-text';
                    text.textContent = name + ': ' + seed.text + ', ' + counts[i] +
                        (counts[i] === 1 ? ' chunk file' : ' chunk files') +
                        (worlds.current && worlds.current.name === name && page.playing ? ' (playing)' : '');
                    row.appendChild(text);
                    var button = function(label, action) {
                        var b = document.createElement('button');
                        b.type = 'button';
                        b.textContent = label;
                        b.dataset.action = label;
                        b.addEventListener('click', action);
                        row.appendChild(b);
                    };
                    button('Play', function() { worlds.play(name, ''); });
                    button('Rename', function() { worlds.rename(name); });
                    button('Delete', function() { worlds.remove(name); });
                    button('Download', function() { P.transfer.downloadWorld(name); });
                    list.appendChild(row);
                });
                var newName = byId('new-name');
                if (!newName.value) {
                    newName.value = game.offeredName(all);
                }
                var newSeed = byId('new-seed');
                if (!newSeed.value) {
                    newSeed.value = game.randomSeed();
                }
            });
        },
        hide: function() {
            var panel = byId('worlds');
            if (panel) {
                panel.hidden = true;
            }
        },

        // "New world": the name and seed checked by the desktop's rules, then played.
        make: function() {
            var name = byId('new-name').value;
            var seed = byId('new-seed').value;
            var why = game.nameMessage(name) || game.seedMessage(seed);
            if (why) {
                byId('worlds-message').textContent = why;
                return Promise.resolve();
            }
            return worlds.play(name, seed).then(function() {
                byId('new-name').value = '';
                byId('new-seed').value = '';
            });
        },

        // Every change of this page stored first, so the stored records follow the world.
        change: function(name, newName) {
            return holdStorage().then(function() {
                return new Promise(function(resolve) { storage.whenSaved(resolve); });
            }).then(function() {
                return storage.db ? undefined : storage.open();
            }).then(function() {
                var why = newName === null ? game.remove(name) : game.rename(name, newName);
                if (why) {
                    return worlds.show(why);
                }
                return storage.moveStored(dirOf(name), newName === null ? null : dirOf(newName))
                    .then(function() { return worlds.show(''); });
            }).catch(function(error) {
                return worlds.show(error.message || String(error));
            }).finally(function() {
                // Let go again once done, when no game holds it.
                storage.whenSaved(function() {
                    if (page.ended && page.releaseLock && !storage.dirty.size) {
                        page.releaseLock();
                        page.releaseLock = null;
                    }
                });
            });
        },
        rename: function(name) {
            var newName = window.prompt('New name for ' + name + ':', name);
            if (newName === null || newName === name) {
                return Promise.resolve();
            }
            return worlds.change(name, newName);
        },
        remove: function(name) {
            if (!window.confirm('Delete the world ' + name + ' and every file in it? This cannot be undone.')) {
                return Promise.resolve();
            }
            return worlds.change(name, null);
        },

        // The first game of the page: the world a link names (?world=NAME, ?seed=N), else the
        // last one played, else the game's own. A seed without a name is offered as a new world.
        first: function() {
            var params = new URLSearchParams(location.search);
            var name = params.get('world');
            var seed = params.get('seed') || '';
            if (name === null && seed) {
                byId('new-seed').value = seed;
                return worlds.show('A link offers the seed ' + seed + ': name the new world, then press ' +
                                   '"Make and play".');
            }
            return worlds.play(name !== null ? name : (game.lastPlayed() || 'test_world'), seed);
        },
    };

    var on = function(id, event, action) {
        var element = byId(id);
        if (element) {
            element.addEventListener(event, action);
        }
    };
    // Keys typed in the list are the list's: the game's keys (W, 1, Esc...) would otherwise be
    // taken by the game's listener on the window before the field saw them.
    ['keydown', 'keyup'].forEach(function(name) {
        on('worlds', name, function(event) {
            event.stopPropagation();
            if (name === 'keydown' && event.key === 'Escape') {
                worlds.hide();
                Module.canvas.focus();
            }
        });
    });
    on('worlds-button', 'click', function() {
        if (byId('worlds').hidden) {
            worlds.show('');
        } else {
            worlds.hide();
            Module.canvas.focus();
        }
    });
    on('worlds-close', 'click', function() {
        worlds.hide();
        Module.canvas.focus();
    });
    on('new-world', 'submit', function(event) {
        event.preventDefault();
        worlds.make();
    });
    on('worlds-copy', 'click', function() {
        var link = worlds.link();
        if (navigator.clipboard && navigator.clipboard.writeText) {
            navigator.clipboard.writeText(link).then(function() {
                ui.note('Link copied: ' + link);
            }, function() {
                ui.note('Copy this link to share the world: ' + link);
            });
        } else {
            ui.note('Copy this link to share the world: ' + link);
        }
    });

    P.worlds = worlds;
})(LarchPage);
