// The page's words and controls around the canvas (index.html): the game's lines and the
// page's notes, the corner status, a failure in the page's middle, the loading bar, the key
// hint, and the on-screen controls of a touch screen.
(function(P) {
    var page = Module.larchPage;
    var MESSAGE_LINES = 6;  // lines shown at once; each fades after a while

    var byId = function(id) { return document.getElementById(id); };
    var stateOf = function(state) { document.body.dataset.state = state; };
    var endedText = function(text) { byId('ended-text').textContent = text; };

    // The game's lines and the page's notes, newest last; they fade and go (index.html).
    var show = function(text, kind) {
        var box = byId('messages');
        if (!box) {
            return;
        }
        page.log.push(text);
        var line = document.createElement('div');
        line.className = kind;
        line.textContent = text;
        box.appendChild(line);
        line.addEventListener('animationend', function() { line.remove(); });
        while (box.childNodes.length > MESSAGE_LINES) {
            box.removeChild(box.firstChild);
        }
    };
    var note = function(text) {
        console.log(text);
        show(text, 'note');
    };
    // What holds for as long as it holds (storage full, changes not saved): one line in the
    // corner, not a message that scrolls away.
    var status = function(text) {
        var box = byId('status');
        if (box) {
            box.textContent = text || '';
            box.hidden = !text;
        }
    };
    // A failure that stops the game before it starts: said in the page's middle.
    var stop = function(text, state) {
        console.error(text);
        var box = byId('stopped');
        if (box) {
            box.textContent = text;
            box.hidden = false;
        }
        var loading = byId('loading');
        if (loading) {
            loading.hidden = true;
        }
        stateOf(state);
    };
    var progress = function(done, total, what) {
        var bar = byId('loading-bar');
        var text = byId('loading-text');
        if (bar) {
            bar.value = done;
            bar.max = total;
        }
        if (text && what) {
            text.textContent = what;
        }
    };

    // The key hint at the start; F1 is the game's, which lists every key in force.
    var hints = {
        start: function() {
            var hint = byId('hint');
            if (hint) {
                hint.hidden = false;
                hint.addEventListener('animationend', function() { hint.hidden = true; });
            }
        },
    };
    // The on-screen controls, shown on a touch screen: a button held is its key held.
    var touchControls = function() {
        var box = byId('touch');
        if (!box) {
            return;
        }
        var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
        box.hidden = !(coarse || navigator.maxTouchPoints > 0);
        window.addEventListener('touchstart', function() { box.hidden = false; }, {passive: true});
        box.querySelectorAll('button').forEach(function(button) {
            var code = button.dataset.code;
            var held = false;
            var press = function(down) {
                return function(event) {
                    event.preventDefault();
                    if (held === down || !Module.larchKey) {
                        return;
                    }
                    held = down;
                    if (down && button.setPointerCapture && event.pointerId !== undefined) {
                        button.setPointerCapture(event.pointerId);
                    }
                    Module.larchKey(code, down);
                };
            };
            button.addEventListener('pointerdown', press(true));
            ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function(name) {
                button.addEventListener(name, press(false));
            });
            button.addEventListener('contextmenu', function(event) { event.preventDefault(); });
        });
    };
    touchControls();


    P.ui = {byId: byId, stateOf: stateOf, endedText: endedText, show: show, note: note,
            status: status, stop: stop, progress: progress, hints: hints};
})(LarchPage);
