// Files between the page and the player: F12's screenshot downloaded, "Download world" and
// "Import world".
(function(P) {
    var page = Module.larchPage;
    var byId = P.ui.byId;
    var note = P.ui.note;
    var storage = P.storage;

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

    var IN_FLIGHT = 8;        // batches read from storage at once
    var BATCH = 64;           // chunk files read or written at a time: about 1.5 MB
    var SLICE_MS = 12;        // work done between two chances for the page to draw a frame
    var HOLD = 65537;         // bytes of an imported entry kept: a whole world.json, and one more
    var isChunkFile = P.files.isChunkFile;
    var showProgress = function(text) {
        P.ui.status(text);
    };
    var progressDone = function() {
        P.ui.status(storage.failure ? storage.explain(storage.failure).short : '');
    };
    // Lets the page draw a frame before going on.
    var nextTask = function() {
        return new Promise(function(resolve) { setTimeout(resolve, 0); });
    };
    var withDb = function() {
        return storage.db ? Promise.resolve() : storage.open();
    };

    // The world as a .tar of NAME/world.json and NAME/chunks/X_Y.chunk, the files' bytes as
    // stored, with the changes not yet stored: extracted into the desktop's worlds directory,
    // it is that world there. Read from IndexedDB BATCH chunk files at a time in key order
    // (the order of the names), each batch made into a Blob at once, so the page holds one
    // batch, never the world.
    var worldArchive = function(worldDir) {
        var name = worldDir.slice(worldDir.lastIndexOf('/') + 1);
        var chunksDir = worldDir + '/chunks/';
        var mtime = Math.floor(Date.now() / 1000);
        var parts = [];
        var total = 0;
        var done = 0;
        // Changes the storage could not store yet (a full quota): they go in in their place.
        var pending = new Map();
        return new Promise(function(resolve) { storage.whenSaved(resolve); }).then(withDb).then(function() {
            storage.dirty.forEach(function(entry, path) {
                if (path.indexOf(chunksDir) === 0 && isChunkFile(path.slice(worldDir.length + 1))) {
                    pending.set(path, entry.bytes);
                }
            });
            return storage.chunkCount(worldDir);
        }).then(function(count) {
            total = count;
            var head = [P.tar.header(name + '/', 0, true, mtime)];
            if (FS.analyzePath(worldDir + '/world.json').exists) {
                head = head.concat(P.tar.filePieces(name + '/world.json', FS.readFile(worldDir + '/world.json'), mtime));
            }
            head.push(P.tar.header(name + '/chunks/', 0, true, mtime));
            parts.push(new Blob(head));
            var extra = Array.from(pending.keys()).sort();
            var pieces = [];
            var add = function(path, bytes) {
                if (bytes) {
                    pieces.push.apply(pieces, P.tar.filePieces(name + '/chunks/' + path.slice(chunksDir.length), bytes, mtime));
                }
            };
            // Pending paths that sort before `key` (all of them when key is null).
            var addPendingBefore = function(key) {
                while (extra.length && (key === null || extra[0] < key)) {
                    var path = extra.shift();
                    add(path, pending.get(path));
                }
            };
            var chunksRange = IDBKeyRange.bound(chunksDir, worldDir + '/chunks0', false, true);
            var store = function() {
                return storage.db.transaction(storage.STORE, 'readonly').objectStore(storage.STORE);
            };
            var request = function(r) {
                return new Promise(function(resolve, reject) {
                    r.onsuccess = function() { resolve(r.result); };
                    r.onerror = function() { reject(r.error); };
                });
            };
            // The names first (small), then the files in batches between two names, a few
            // batches asked for at once so the storage is never idle while one is packed.
            return request(store().getAllKeys(chunksRange)).then(function(keys) {
                keys = keys.map(String);
                var batches = [];
                for (var i = 0; i < keys.length; i += BATCH) {
                    batches.push(IDBKeyRange.bound(keys[i], keys[Math.min(i + BATCH, keys.length) - 1]));
                }
                var asked = [];
                var ask = function(index) {
                    if (index < batches.length) {
                        var s = store();
                        asked[index] = Promise.all([request(s.getAllKeys(batches[index])), request(s.getAll(batches[index]))]);
                    }
                };
                for (var k = 0; k < IN_FLIGHT; ++k) {
                    ask(k);
                }
                var pack = function(index) {
                    if (index >= batches.length) {
                        addPendingBefore(null);
                        parts.push(new Blob(pieces));
                        pieces = [];
                        return undefined;
                    }
                    return asked[index].then(function(result) {
                        asked[index] = null;
                        ask(index + IN_FLIGHT);
                        result[0].forEach(function(key, j) {
                            key = String(key);
                            addPendingBefore(key);
                            var record = result[1][j];
                            if (pending.has(key)) {
                                var bytes = pending.get(key);
                                extra.splice(extra.indexOf(key), 1);
                                add(key, bytes);
                            } else if (isChunkFile(key.slice(worldDir.length + 1)) && record && record.contents) {
                                var c = record.contents;
                                add(key, new Uint8Array(c.buffer, c.byteOffset, c.byteLength));
                            }
                        });
                        parts.push(new Blob(pieces));
                        pieces = [];
                        done += result[0].length;
                        showProgress('Downloading ' + name + ': ' + done + ' of ' + total + ' chunk files');
                        return nextTask().then(function() { return pack(index + 1); });
                    });
                };
                return pack(0);
            });
        }).then(function() {
            parts.push(P.tar.END);
            return new Blob(parts, {type: 'application/x-tar'});
        }).finally(progressDone);
    };
    // The world NAME (none: the one being played, or last played in this page).
    var downloadWorld = function(name) {
        var chosen = name || (P.worlds.current && P.worlds.current.name) || 'test_world';
        var worldDir = P.worlds.dirOf(chosen);
        return worldArchive(worldDir).then(function(archive) {
            var url = URL.createObjectURL(archive);
            var link = document.createElement('a');
            link.href = url;
            link.download = chosen + '.tar';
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
            downloadWorld('');
            Module.canvas.focus();
        });
    }

    // "Import world": a .tar (or .tar.gz) of NAME/world.json and NAME/chunks/X_Y.chunk, as
    // "Download world" or a desktop's worlds directory gives it, checked like any world before
    // anything is written: the names, every chunk file whole and storing the position of its
    // name (the world library's classifier), world.json one the game opens. It is added under
    // its own name; one of that name is replaced only once the player agreed. The archive is
    // read twice as a stream, to check it and then to store it, BATCH chunk files a
    // transaction, so a world of any size is never held whole.
    var callGame = function(bytes, call) {
        var pointer = Module._malloc(Math.max(1, bytes.length));
        try {
            HEAPU8.set(bytes, pointer);
            return call(pointer);
        } finally {
            Module._free(pointer);
        }
    };
    var KINDS = {'1': 'a hard link', '2': 'a symbolic link', '3': 'a character device',
                 '4': 'a block device', '6': 'a named pipe (FIFO)', 'S': 'a sparse file'};
    // Checks entries one at a time; `rest` of each file entry ('world.json' or
    // 'chunks/X_Y.chunk'), or null for a directory of the world.
    var worldChecker = function() {
        var checker = {root: null, info: null, chunks: 0};
        checker.add = function(entry) {
            var plain = entry.name.replace(/^(\.\/)+/, '');
            if (plain === '' || entry.name === '.') {
                return null;  // the archive's own directory, "./"
            }
            var parts = plain.replace(/\/+$/, '').split('/');
            if (KINDS[entry.type]) {
                throw new Error('it holds ' + entry.name + ', which is ' + KINDS[entry.type] +
                                ' (a world holds only files and directories)');
            }
            if (entry.name.charAt(0) === '/' || parts.some(function(p) { return p === '' || p === '.' || p === '..'; })) {
                throw new Error('it holds "' + entry.name + '", which is no name inside a world');
            }
            if (checker.root === null) {
                checker.root = parts[0];
                var nameMessage = P.worlds.game.nameMessage(checker.root);
                if (nameMessage) {
                    throw new Error('its world has a name no world may have: ' + nameMessage);
                }
            } else if (parts[0] !== checker.root) {
                throw new Error('it holds two worlds, ' + checker.root + ' and ' + parts[0]);
            }
            var root = checker.root;
            var rest = parts.slice(1).join('/');
            if (entry.type === '5' && (rest === '' || rest === 'chunks')) {
                return null;
            }
            // A file in chunks/ is for the world library to name; anything else but world.json
            // is no file of a world.
            var inChunks = rest.indexOf('chunks/') === 0 && rest.indexOf('/', 7) < 0;
            if (!(entry.type === '0' || entry.type === '7') || !(rest === 'world.json' || inChunks)) {
                throw new Error('it holds ' + entry.name + ', which is not a file of a world ' +
                                '(only world.json and chunks/X_Y.chunk are)');
            }
            if (rest === 'world.json') {
                var info = entry.bytes;
                var problem = entry.size > 65536 ? 'larger than 64 KiB'
                    : UTF8ToString(callGame(info, function(p) { return Module._larch_web_world_info_problem(p, info.length); }));
                if (problem) {
                    throw new Error(root + '/world.json is damaged: ' + problem);
                }
                checker.info = info;
                return rest;
            }
            var bytes = entry.bytes;
            var nameText = new TextEncoder().encode(rest.slice(7) + '\0');
            var chunkProblem = callGame(nameText, function(namePointer) {
                return callGame(bytes, function(p) {
                    return UTF8ToString(Module._larch_web_chunk_file_problem(namePointer, p, bytes.length, entry.size));
                });
            });
            if (chunkProblem) {
                throw new Error(root + '/' + rest + ' ' + chunkProblem);
            }
            ++checker.chunks;
            return rest;
        };
        return checker;
    };
    // The archive's bytes as a stream, through the browser's gunzip for a .tar.gz.
    var archiveStream = function(file) {
        return file.slice(0, 2).arrayBuffer().then(function(head) {
            var magic = new Uint8Array(head);
            if (magic[0] !== 0x1f || magic[1] !== 0x8b) {
                return file.stream();
            }
            if (typeof DecompressionStream !== 'function') {
                throw new Error('it is gzipped, and this browser cannot unpack gzip: unpack it ' +
                                '(gunzip) and import the .tar');
            }
            return file.stream().pipeThrough(new DecompressionStream('gzip'));
        });
    };
    // Every entry of the archive to `each`, with a frame drawn every SLICE_MS of work.
    var eachEntry = function(file, each) {
        var sliceBegan = performance.now();
        return archiveStream(file).then(function(stream) {
            return P.tar.readStream(stream, HOLD, function(entry) {
                var after = each(entry);
                if (performance.now() - sliceBegan > SLICE_MS) {
                    return Promise.resolve(after).then(nextTask).then(function() {
                        sliceBegan = performance.now();
                    });
                }
                return after;
            });
        }).catch(function(error) {
            if (error instanceof TypeError && /gzip|decompress|incorrect header|Failed to fetch|network/i.test(String(error.message))) {
                throw new Error('it is a damaged .tar.gz (gzip could not unpack it)');
            }
            throw error;
        });
    };
    var importWorld = function(file) {
        var fail = function(error) {
            note('Could not import ' + file.name + ': ' + (error.message || error) + '. Nothing was changed.');
        };
        var checker = worldChecker();
        var seen = 0;
        return eachEntry(file, function(entry) {
            checker.add(entry);
            if (++seen % BATCH === 0) {
                showProgress('Checking ' + file.name + ': ' + checker.chunks + ' chunk files');
            }
        }).finally(progressDone).then(function() {
            if (checker.root === null) {
                throw new Error('it is empty');
            }
            var name = checker.root;
            var worldDir = P.worlds.dirOf(name);
            var chunkCount = checker.chunks;
            var exists = P.worlds.names().indexOf(name) >= 0;
            if (P.worlds.current && P.worlds.current.name === name && page.playing) {
                throw new Error('the world "' + name + '" is being played: open the world list, ' +
                                'play another world, then import again');
            }
            var what = chunkCount === 0
                ? ' It holds no chunk files: the world starts empty, grown anew from ' +
                  (checker.info ? 'its seed' : 'the game\'s seed') + '.'
                : '';
            var question = exists
                ? 'Replace the world "' + name + '" in this browser with the one in ' + file.name +
                  ' (' + chunkCount + ' chunk files)? The world there now is lost unless you download it first.' + what
                : 'Add the world "' + name + '" (' + chunkCount + ' chunk files) from ' + file.name + '?' + what;
            if ((exists || chunkCount === 0) && !window.confirm(question)) {
                note('Import of ' + file.name + ' cancelled: nothing was changed.');
                return undefined;
            }
            var stored = 0;
            var batch = [];
            var write = function() {
                var files = batch;
                batch = [];
                return storage.putFiles(files).then(function() {
                    stored += files.length;
                    showProgress('Importing ' + name + ': ' + stored + ' of ' + chunkCount + ' chunk files');
                });
            };
            return storage.clearWorld(worldDir, checker.info).then(function() {
                return eachEntry(file, function(entry) {
                    var plain = entry.name.replace(/^(\.\/)+/, '').replace(/\/+$/, '');
                    var rest = plain.slice(name.length + 1);
                    if (!isChunkFile(rest) || !(entry.type === '0' || entry.type === '7')) {
                        return undefined;
                    }
                    batch.push([worldDir + '/' + rest, entry.bytes]);
                    return batch.length >= BATCH ? write() : undefined;
                });
            }).then(function() {
                return batch.length ? write() : undefined;
            }).then(function() {
                return storage.worldReplaced(worldDir, checker.info);
            }).then(function() {
                note('Imported "' + name + '" (' + chunkCount + ' chunk files).');
                page.imported = name;
                return P.worlds.show('');
            }, function(error) {
                storage.worldReplaced(worldDir, checker.info);
                throw new Error('storing it stopped after ' + stored + ' of ' + chunkCount +
                                ' chunk files (' + (error.message || error) + '); import it again');
            }).finally(progressDone);
        }).catch(function(error) {
            if (/^storing it stopped/.test(error.message)) {
                note('Could not import ' + file.name + ': ' + error.message + '.');
                return;
            }
            fail(error);
        });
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

    P.transfer = {downloadScreenshot: download, downloadWorld: downloadWorld, importWorld: importWorld};
})(LarchPage);
