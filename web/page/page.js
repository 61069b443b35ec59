// The page around the game (the first of the page's Emscripten pre-js files, web/page/, so
// Module is the game's). Each file is one part of the page, an IIFE that takes the others' parts
// from LarchPage:
//   page.js       Module.larchPage, what the game's backend and the tests see of the page
//   ui.js         messages, the corner status, the page's middle, loading progress, hints, F1
//                 and the on-screen controls
//   files.js      the world's file names and paths as the page keeps them
//   tar.js        writing and reading .tar archives
//   storage.js    the world's files in IndexedDB: the first read, the journal, saving
//   read_ahead.js the chunk files read ahead of the player, and those let go far from it
//   transfer.js   F12's download, "Download world" and "Import world"
//   worlds.js     the worlds by name and seed: the list, "New world", rename, delete, links
//   start.js      loading the game, its atlas and font, the lock, "Play again"
// The game starts once it holds the lock, the files it reads first are in place and the atlas
// and font are loaded.
var LarchPage = {
    // The states of the page, as document.body.dataset.state says them.
    STATE: {LOADING: 'loading', CHOOSING: 'choosing', RUNNING: 'running', FAILED: 'failed',
            REFUSED: 'refused', ENDING: 'ending', ENDED: 'ended'},
};

(function(P) {
    var STATE = P.STATE;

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
                P.ui.stateOf(STATE.RUNNING);
                P.ui.byId('loading').hidden = true;
                P.ui.handOver();
                if (page.firstFrameMs === null) {
                    page.firstFrameMs = performance.now();
                    P.ui.hints.start();
                }
            }
        },
        frameRan: function(start, end) {
            if (page.recordFrames) {
                page.frameWork.push(end - start);
            }
        },
        showError: function(text) {
            P.ui.stop(text, STATE.FAILED);
        },
        // The game's loop has ended: its last changes are stored, and only then may another tab
        // have the world and this one play again. While a save fails the page keeps the world
        // and tries again; a tab that took it over meanwhile would read it without them.
        end: function() {
            page.ended = true;
            page.playing = false;
            var ui = P.ui;
            var storage = P.storage;
            var ended = ui.byId('ended');
            var whenStored = function() {
                if (storage.dirty.size || storage.saving) {
                    ui.stateOf(STATE.ENDING);
                    ui.endedText('The game has ended, but your latest changes are not saved yet; ' +
                              'the page keeps trying. Keep this tab open until it says they are.');
                    ended.hidden = false;
                    storage.waiting.push(whenStored);
                    return;
                }
                var next = P.worlds.switchTo;
                if (next) {
                    // Another world chosen while this one played: started at once, the storage
                    // still this tab's.
                    P.worlds.switchTo = null;
                    storage.restart().then(function() {
                        return P.worlds.play(next.name, next.seed);
                    });
                    return;
                }
                ui.endedText('The game has ended; your world is saved.');
                ui.byId('play-again').hidden = false;
                ended.hidden = false;
                ui.stateOf(STATE.ENDED);
                if (page.releaseLock) {
                    page.releaseLock();
                    page.releaseLock = null;
                }
            };
            ui.byId('play-again').hidden = true;
            storage.whenSaved(whenStored);
        },
    };
})(LarchPage);
