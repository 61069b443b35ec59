// The world's files as the page keeps them: chunk files by their path, which files are
// temporary, and bytes as text for localStorage.
(function(P) {
    var CHUNK_FILE = /^(.*\/chunks)\/(-?\d+)_(-?\d+)\.chunk$/;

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

    P.files = {chebyshev: chebyshev, chunkAt: chunkAt, chunkPath: chunkPath, parentOf: parentOf,
               isTemporary: isTemporary, toBase64: toBase64, fromBase64: fromBase64};
})(LarchPage);
