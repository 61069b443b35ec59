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
                var transaction = storage.db.transaction(storage.STORE, 'readonly');
                var request = transaction.objectStore(storage.STORE).openCursor(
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
                    resolve(P.tar.write(name, worldDir, files));
                };
                transaction.onabort = function() { reject(transaction.error); };
            };
            (storage.db ? Promise.resolve() : storage.open()).then(read, reject);
        });
    };
    // The world NAME (none: the one being played, or last played in this page).
    var downloadWorld = function(name) {
        var chosen = name || (P.worlds.current && P.worlds.current.name) || 'test_world';
        var worldDir = P.worlds.dirOf(chosen);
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
            downloadWorld('');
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
        var KINDS = {'1': 'a hard link', '2': 'a symbolic link', '3': 'a character device',
                     '4': 'a block device', '6': 'a named pipe (FIFO)', 'S': 'a sparse file'};
        entries.forEach(function(entry) {
            var parts = entry.name.replace(/\/+$/, '').replace(/^(\.\/)+/, '').split('/');
            if (entry.name.replace(/^(\.\/)+/, '') === '' || entry.name === '.' ) {
                return;  // the archive's own directory, "./"
            }
            if (KINDS[entry.type]) {
                throw new Error('it holds ' + entry.name + ', which is ' + KINDS[entry.type] +
                                ' (a world holds only files and directories)');
            }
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
            if (!(entry.type === '0' || entry.type === '7') || !(rest === 'world.json' || /^chunks\/-?\d+_-?\d+\.chunk$/.test(rest))) {
                throw new Error('it holds ' + entry.name + ', which is not a file of a world ' +
                                '(only world.json and chunks/X_Y.chunk are)');
            }
            files.set(rest, entry.bytes);
        });
        if (root === null) {
            throw new Error('it is empty');
        }
        var nameMessage = P.worlds.game.nameMessage(root);
        if (nameMessage) {
            throw new Error('its world has a name no world may have: ' + nameMessage);
        }
        if (files.has('world.json')) {
            var info = files.get('world.json');
            var problem = info.length > 65536 ? 'larger than 64 KiB'
                : UTF8ToString(callGame(info, function(p) { return Module._larch_web_world_info_problem(p, info.length); }));
            if (problem) {
                throw new Error(root + '/world.json is damaged: ' + problem);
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
    // An archive is read whole from its file, or through the browser's gunzip for .tar.gz.
    var archiveBytes = function(file) {
        return file.slice(0, 2).arrayBuffer().then(function(head) {
            var magic = new Uint8Array(head);
            if (magic[0] !== 0x1f || magic[1] !== 0x8b) {
                return file.arrayBuffer();
            }
            if (typeof DecompressionStream !== 'function') {
                throw new Error('it is gzipped, and this browser cannot unpack gzip: unpack it ' +
                                '(gunzip) and import the .tar');
            }
            return new Response(file.stream().pipeThrough(new DecompressionStream('gzip')))
                .arrayBuffer().catch(function() {
                    throw new Error('it is a damaged .tar.gz (gzip could not unpack it)');
                });
        });
    };
    // "Import world": the archive's world added under its own name; a world of that name is
    // replaced only once the player agreed.
    var importWorld = function(file) {
        var fail = function(error) {
            note('Could not import ' + file.name + ': ' + (error.message || error) + '. Nothing was changed.');
        };
        if (file.size > MAX_IMPORT_BYTES) {
            fail(new Error('it is larger than 1 GiB'));
            return;
        }
        archiveBytes(file).then(function(buffer) {
            if (buffer.byteLength > MAX_IMPORT_BYTES) {
                throw new Error('it unpacks to more than 1 GiB');
            }
            var world = checkWorld(P.tar.read(new Uint8Array(buffer)));
            var worldDir = P.worlds.dirOf(world.name);
            var chunkCount = world.files.size - (world.files.has('world.json') ? 1 : 0);
            var exists = P.worlds.names().indexOf(world.name) >= 0;
            var what = chunkCount === 0
                ? ' It holds no chunk files: the world starts empty, grown anew from ' +
                  (world.files.has('world.json') ? 'its seed' : 'the game\'s seed') + '.'
                : '';
            var question = exists
                ? 'Replace the world "' + world.name + '" in this browser with the one in ' + file.name +
                  ' (' + chunkCount + ' chunk files)? The world there now is lost unless you download it first.' + what
                : 'Add the world "' + world.name + '" (' + chunkCount + ' chunk files) from ' + file.name + '?' + what;
            if ((exists || chunkCount === 0) && !window.confirm(question)) {
                note('Import of ' + file.name + ' cancelled: nothing was changed.');
                return undefined;
            }
            if (P.worlds.current && P.worlds.current.name === world.name && page.playing) {
                throw new Error('the world "' + world.name + '" is being played: open the world list, ' +
                                'play another world, then import again');
            }
            return storage.replaceWorld(worldDir, world.files).then(function() {
                note('Imported "' + world.name + '" (' + chunkCount + ' chunk files).');
                page.imported = world.name;
                return P.worlds.show('');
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

    P.transfer = {downloadScreenshot: download, downloadWorld: downloadWorld, importWorld: importWorld};
})(LarchPage);
