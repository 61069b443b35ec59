// .tar archives of a world, as the desktop's tar writes and reads them, a piece at a time.
(function(P) {
    // POSIX ustar: a 512-byte header per entry, the bytes padded to 512, two empty blocks at
    // the end. An archive is made a piece at a time (header, bytes, padding), so a world of any
    // size is never held whole.
    var header = function(path, size, directory, mtime) {
        var h = new Uint8Array(512);
        var put = function(text, at) {
            for (var i = 0; i < text.length; ++i) {
                h[at + i] = text.charCodeAt(i);
            }
        };
        var octal = function(value, width) {
            return value.toString(8).padStart(width - 1, '0') + '\0';
        };
        // A path longer than the name field (a long world name and far chunk positions reach
        // 119 bytes) is split at a slash into ustar's prefix and name.
        if (path.length > 100) {
            var cut = path.lastIndexOf('/', path.length - 2);
            put(path.slice(0, cut), 345);
            put(path.slice(cut + 1), 0);
        } else {
            put(path, 0);
        }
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
        return h;
    };
    // The pieces of one file: header, bytes, padding to the block.
    var filePieces = function(path, bytes, mtime) {
        var pieces = [header(path, bytes.length, false, mtime), bytes];
        if (bytes.length % 512) {
            pieces.push(new Uint8Array(512 - bytes.length % 512));
        }
        return pieces;
    };
    var END = new Uint8Array(1024);

    // The entries of a .tar (ustar, pax or GNU), from a stream of its bytes, one at a time:
    // onEntry({name (UTF-8), type (a ustar type letter: '0' a file, '5' a directory), size,
    // bytes}) gets at most `hold` bytes of each entry (the rest is passed over) and may
    // return a promise, which is awaited before the next entry. Resolves at the archive's end;
    // rejects when it is not a whole archive.
    var readTarStream = function(stream, hold, onEntry) {
        var utf8 = new TextDecoder('utf-8');
        var reader = stream.getReader();
        var pieces = [];
        var buffered = 0;
        var skip = 0;
        var take = function(n) {
            var out = new Uint8Array(n);
            var at = 0;
            while (at < n) {
                var piece = pieces[0];
                var used = Math.min(piece.length, n - at);
                out.set(piece.subarray(0, used), at);
                at += used;
                if (used === piece.length) {
                    pieces.shift();
                } else {
                    pieces[0] = piece.subarray(used);
                }
            }
            buffered -= n;
            return out;
        };
        var drop = function() {
            while (skip > 0 && pieces.length) {
                var used = Math.min(pieces[0].length, skip);
                pieces[0] = pieces[0].subarray(used);
                if (!pieces[0].length) {
                    pieces.shift();
                }
                skip -= used;
                buffered -= used;
            }
        };
        var text = function(bytes, at, length) {
            var end = at;
            while (end < at + length && bytes[end] !== 0) {
                ++end;
            }
            return utf8.decode(bytes.subarray(at, end));
        };
        var paxPath = function(data) {
            var path = null;
            for (var at = 0; at < data.length;) {
                var space = data.indexOf(0x20, at);
                var length = space > at ? parseInt(utf8.decode(data.subarray(at, space)), 10) : NaN;
                if (!(length > 0) || at + length > data.length) {
                    throw new Error('it holds a damaged pax header');
                }
                var record = utf8.decode(data.subarray(space + 1, at + length - 1));
                var equals = record.indexOf('=');
                if (equals > 0 && record.slice(0, equals) === 'path') {
                    path = record.slice(equals + 1);
                }
                at += length;
            }
            return path;
        };
        var MAX_NAME_RECORD = 1 << 20;  // bytes of a pax or GNU long-name record
        var current = null;  // the entry whose bytes are awaited: {entry, need, rest, kind}
        var nextName = null;
        var ended = false;
        // Every entry whose bytes are all here; resolves once the buffer needs more.
        var work = function() {
            for (;;) {
                drop();
                if (skip > 0 || ended) {
                    return Promise.resolve();
                }
                if (!current) {
                    if (buffered < 512) {
                        return Promise.resolve();
                    }
                    var h = take(512);
                    if (h.every(function(b) { return b === 0; })) {
                        ended = true;
                        return Promise.resolve();
                    }
                    var sum = 0;
                    for (var i = 0; i < 512; ++i) {
                        sum += i >= 148 && i < 156 ? 32 : h[i];
                    }
                    var stored = parseInt(text(h, 148, 8).trim(), 8);
                    var size = parseInt(text(h, 124, 12).trim() || '0', 8);
                    if (stored !== sum || !(size >= 0)) {
                        throw new Error('it is not a whole .tar file');
                    }
                    var name = text(h, 0, 100);
                    if (text(h, 257, 5) === 'ustar' && text(h, 345, 155)) {
                        name = text(h, 345, 155) + '/' + name;
                    }
                    var type = String.fromCharCode(h[156] || 48);
                    var record = type === 'x' || type === 'L' || type === 'g';
                    if (record && size > MAX_NAME_RECORD) {
                        throw new Error('it holds a pax or long-name record of ' + size + ' bytes');
                    }
                    var need = record ? size : Math.min(size, hold);
                    current = {entry: {name: name, type: type, size: size}, need: need,
                               rest: Math.ceil(size / 512) * 512 - need};
                }
                if (buffered < current.need) {
                    return Promise.resolve();
                }
                var entry = current.entry;
                var data = take(current.need);
                skip = current.rest;
                current = null;
                if (entry.type === 'x') {
                    nextName = paxPath(data);
                } else if (entry.type === 'L') {
                    nextName = text(data, 0, data.length);
                } else if (entry.type !== 'g') {
                    if (nextName !== null) {
                        entry.name = nextName;
                        nextName = null;
                    }
                    entry.bytes = data;
                    var after = onEntry(entry);
                    if (after && after.then) {
                        return after.then(work);
                    }
                }
            }
        };
        var pump = function() {
            return reader.read().then(function(step) {
                if (step.done) {
                    return work().then(function() {
                        if (!ended) {
                            throw new Error('it is not a whole .tar file');
                        }
                    });
                }
                pieces.push(step.value);
                buffered += step.value.length;
                return work().then(function() {
                    if (ended) {
                        return reader.cancel().catch(function() {});
                    }
                    return pump();
                });
            });
        };
        return pump().catch(function(error) {
            reader.cancel().catch(function() {});
            throw error;
        });
    };

    P.tar = {header: header, filePieces: filePieces, END: END, readStream: readTarStream};
})(LarchPage);
