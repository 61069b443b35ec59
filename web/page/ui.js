// The page's words and controls around the canvas (index.html): the game's lines and the
// page's notes, the corner status, a failure in the page's middle, the loading bar, the key
// hint, and the on-screen controls of a touch screen.
(function(P) {
    var page = Module.larchPage;
    var MESSAGE_LINES = 6;  // lines shown at once; each fades after a while

    var byId = function(id) { return document.getElementById(id); };
    var stateOf = function(state) { document.body.dataset.state = state; };
    var endedText = function(text) { byId('ended-text').textContent = text; };

    // Every line the player reads is in one place: while a game runs, at the bottom of the
    // canvas with the game's own lines (the game draws those itself); before and after it, in
    // the page's line area (index.html), newest last, each fading after a while. Either way it
    // is said to assistive technology too, which cannot read the canvas.
    var announce = function(text) {
        var box = byId('announce');
        if (box) {
            var line = document.createElement('div');
            line.textContent = text;
            box.appendChild(line);
            while (box.childNodes.length > MESSAGE_LINES) {
                box.removeChild(box.firstChild);
            }
        }
    };
    var tellGame = function(text) {
        var bytes = new TextEncoder().encode(text + '\0');
        var pointer = Module._malloc(bytes.length);
        try {
            HEAPU8.set(bytes, pointer);
            Module._larch_web_tell(pointer);
        } finally {
            Module._free(pointer);
        }
    };
    var show = function(text, kind) {
        page.log.push(text);
        announce(text);
        if (page.playing && !page.ended) {
            tellGame(text);
            return;
        }
        var box = byId('messages');
        if (!box) {
            return;
        }
        var line = document.createElement('div');
        line.className = kind;
        line.textContent = text;
        box.appendChild(line);
        line.addEventListener('animationend', function() { line.remove(); });
        while (box.childNodes.length > MESSAGE_LINES) {
            box.removeChild(box.firstChild);
        }
    };
    // The game has started: the lines still shown in the page's area go on with the game's.
    var handOver = function() {
        var box = byId('messages');
        if (!box) {
            return;
        }
        Array.from(box.childNodes).forEach(function(line) {
            tellGame(line.textContent);
        });
        box.textContent = '';
    };
    var note = function(text) {
        console.log(text);
        show(text, 'note');
    };
    // A line the game printed: the game shows its player's lines on the canvas itself, so the
    // page only keeps it for the record and says it to assistive technology; those meant for a
    // console alone (where its world lives) stay in the console.
    var CONSOLE_ONLY = /^Data dir: /;
    var printed = function(text) {
        page.log.push(text);
        if (!CONSOLE_ONLY.test(text)) {
            announce(text);
        }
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

    // The keys' caps on the player's keyboard layout, by KeyboardEvent.code, where the browser
    // says (navigator.keyboard): the hint below and the game's F1 list name W's place "Z" on a
    // French keyboard. Until then, and where it cannot say, as on a US keyboard.
    var readLayout = function() {
        if (!navigator.keyboard || !navigator.keyboard.getLayoutMap) {
            return Promise.resolve();
        }
        return navigator.keyboard.getLayoutMap().then(function(map) {
            var labels = {};
            // Letters only: a digit's key shows its digit on every layout, whatever it types
            // unshifted.
            map.forEach(function(cap, code) {
                if (/^Key[A-Z]$/.test(code)) {
                    labels[code] = cap.toUpperCase();
                }
            });
            Module.larchKeyLabels = labels;
        }, function() {
            // not allowed here (a frame of another site): the US caps
        });
    };
    var cap = function(code, fallback) {
        return (Module.larchKeyLabels && Module.larchKeyLabels[code]) || fallback;
    };

    // The key hint at the start, with the game's lines; F1 is the game's, which lists every key
    // in force. A touch screen shows its controls instead.
    var hints = {
        start: function() {
            if (!byId('touch') || byId('touch').hidden) {
                show([cap('KeyW', 'W'), cap('KeyA', 'A'), cap('KeyS', 'S'), cap('KeyD', 'D')].join(' ') +
                     ' walk, arrows act, ' + [cap('Digit1', '1'), cap('Digit2', '2'), cap('Digit3', '3')].join(' ') +
                     ' mode, F1 all keys', 'note');
            }
        },
    };
    // The on-screen controls, shown on a touch screen, with the page laid out around them
    // (body.touch in index.html): a button held is its key held, the pads' and the help and end
    // buttons' alike.
    var touchControls = function() {
        var box = byId('touch');
        if (!box) {
            return;
        }
        var showControls = function(shown) {
            box.hidden = !shown;
            document.body.classList.toggle('touch', shown);
        };
        var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
        showControls(coarse || navigator.maxTouchPoints > 0);
        window.addEventListener('touchstart', function() { showControls(true); }, {passive: true});
        document.querySelectorAll('#touch button, #tools button[data-code]').forEach(function(button) {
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


    P.ui = {byId: byId, stateOf: stateOf, endedText: endedText, show: show, note: note, printed: printed,
            status: status, stop: stop, progress: progress, hints: hints, readLayout: readLayout,
            handOver: handOver};
})(LarchPage);
