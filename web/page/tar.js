// .tar archives of a world, as the desktop's tar writes and reads them.
(function(P) {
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

    // The entries of a .tar (ustar, pax or GNU): name (UTF-8), type (a ustar type letter, '0' a
    // file, '5' a directory) and bytes; the pax and GNU records that name the next entry are
    // read, not returned. Throws when it is not a whole archive.
    var readTar = function(bytes) {
        var utf8 = new TextDecoder('utf-8');
        var entries = [];
        var text = function(at, length) {
            var end = at;
            while (end < at + length && bytes[end] !== 0) {
                ++end;
            }
            return utf8.decode(bytes.subarray(at, end));
        };
        // A pax extended header: records "LENGTH key=value\n"; the path is the one that counts.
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
        var nextName = null;  // from a pax or GNU long-name record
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
            var data = bytes.subarray(at + 512, at + 512 + size);
            at += 512 + Math.ceil(size / 512) * 512;
            if (type === 'x') {
                nextName = paxPath(data);
            } else if (type === 'L') {
                nextName = text(at - Math.ceil(size / 512) * 512, size);
            } else if (type !== 'g') {
                entries.push({name: nextName !== null ? nextName : name, type: type, bytes: data});
                nextName = null;
            }
        }
        throw new Error('it is not a whole .tar file');
    };

    P.tar = {write: tar, read: readTar};
})(LarchPage);
