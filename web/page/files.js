// The world's files as the page keeps them: chunk files by their path (their names read by the
// world library in the game's code, never by a copy of its rule here), which files are temporary,
// and bytes as text for localStorage.
(function(P) {
    var chebyshev = function(a, b) {
        return Math.max(Math.abs(a.x - b.x), Math.abs(a.y - b.y));
    };
    // The position "X_Y.chunk" stands for, {x, y}; null for a name that is no chunk file's.
    var chunkName = function(name) {
        var text = new TextEncoder().encode(name + '\0');
        var memory = Module._malloc(16 + text.length);
        try {
            HEAPU8.set(text, memory + 16);
            if (!Module._larch_web_chunk_position(memory + 16, memory)) {
                return null;
            }
            return {x: HEAPF64[memory >> 3], y: HEAPF64[(memory >> 3) + 1]};
        } finally {
            Module._free(memory);
        }
    };
    // The chunk file at `path` (DIR/chunks/X_Y.chunk): {dir, x, y}, or null.
    var chunkAt = function(path) {
        var slash = path.lastIndexOf('/');
        var dir = path.slice(0, slash);
        if (slash < 0 || dir.slice(dir.lastIndexOf('/') + 1) !== 'chunks') {
            return null;
        }
        var position = chunkName(path.slice(slash + 1));
        return position ? {dir: dir, x: position.x, y: position.y} : null;
    };
    // Whether `rest`, a path inside a world, is one of its chunk files: "chunks/X_Y.chunk".
    var isChunkFile = function(rest) {
        return rest.indexOf('chunks/') === 0 && rest.indexOf('/', 7) < 0 && chunkName(rest.slice(7)) !== null;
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
    // Empties the directory at `path` in the game's file system, if it is there: every file and
    // directory below it goes, the directory itself stays.
    var emptyDirectory = function(path) {
        if (!FS.analyzePath(path).exists) {
            return;
        }
        FS.readdir(path).forEach(function(name) {
            if (name === '.' || name === '..') {
                return;
            }
            var child = path + '/' + name;
            if (FS.isDir(FS.lookupPath(child).node.mode)) {
                emptyDirectory(child);
                FS.rmdir(child);
            } else {
                FS.unlink(child);
            }
        });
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

    P.files = {chebyshev: chebyshev, chunkName: chunkName, chunkAt: chunkAt, isChunkFile: isChunkFile,
               chunkPath: chunkPath, parentOf: parentOf,
               isTemporary: isTemporary, emptyDirectory: emptyDirectory, toBase64: toBase64,
               fromBase64: fromBase64};
})(LarchPage);
