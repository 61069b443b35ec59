// The browser backend's JavaScript side (an Emscripten library): the <canvas>, its input and
// the frames, for backend.cpp. Module.larchPage (web/page/) is the page around it.
mergeInto(LibraryManager.library, {
    $larchCanvas: {
        canvas: null,
        ctx: null,
        events: [],      // [kind, a, b], drained by larch_web_poll
        images: null,    // Map: handle -> canvas of one tinted cell
        font: null,      // the CSS font name of the text face, once measured
        listening: false,  // the page's input reaches `events` (set up by the first open)
        calls: 0,        // drawing calls made on the canvas, for the page's figures

        // KeyboardEvent.code, the key's physical place, to the raylib code, as the desktop reads
        // scancodes: W is where W is on a US keyboard, whatever the layout.
        keys: {
            KeyW: 87, KeyA: 65, KeyS: 83, KeyD: 68,
            Digit1: 49, Digit2: 50, Digit3: 51,
            ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265,
            Escape: 256, F1: 290, F3: 292, F11: 300, F12: 301,
        },

        // The canvas fills the box the page lays out for it (its parent, #stage). The game
        // sees it in pixels of `scale` device pixels each, `scale` the device pixel ratio
        // rounded to a whole number: an art pixel is then a whole number of device pixels at any
        // ratio (2.625 too), and text is drawn at the device's own resolution, crisp. At a ratio
        // of 1 a game pixel is a CSS pixel, as on the desktop.
        width: 0,   // the game's pixels
        height: 0,
        scale: 1,   // device pixels per game pixel, each way
        resize: function() {
            var c = larchCanvas;
            var box = c.canvas.parentElement.getBoundingClientRect();
            var ratio = window.devicePixelRatio || 1;
            var scale = Math.max(1, Math.round(ratio));
            var width = Math.max(1, Math.floor(box.width * ratio / scale));
            var height = Math.max(1, Math.floor(box.height * ratio / scale));
            if (c.width !== width || c.height !== height || c.scale !== scale) {
                c.width = width;
                c.height = height;
                c.scale = scale;
                c.canvas.width = width * scale;
                c.canvas.height = height * scale;
                // Exactly its device pixels on the screen, so the browser scales nothing.
                c.canvas.style.width = (width * scale / ratio) + 'px';
                c.canvas.style.height = (height * scale / ratio) + 'px';
                // Both reset with the canvas's size.
                c.ctx.setTransform(scale, 0, 0, scale, 0, 0);
                c.ctx.imageSmoothingEnabled = false;
                c.push([3, width, height]);
            }
        },
        // The standard gamepad's buttons (the Gamepad API's "standard" mapping, by index) as
        // raylib's, the desktop's: A B X Y, shoulders, triggers, back, start, sticks, d-pad up
        // down left right, home.
        padButtons: [7, 6, 8, 5, 9, 11, 10, 12, 13, 15, 16, 17, 1, 3, 4, 2, 14],
        pad: null,  // {index, buttons: [down], axes: [value]} of the gamepad in use
        // Reads the first standard gamepad and reports what changed since the last poll, as
        // the desktop's controller events do: connected, then every button and axis.
        // Not before a gamepad was seen: asking the browser for gamepads sets it polling them.
        padSeen: false,
        pollGamepad: function() {
            var c = larchCanvas;
            if (!c.padSeen) {
                return;
            }
            var pads = navigator.getGamepads ? navigator.getGamepads() : [];
            var usable = function(pad) {
                return pad && pad.connected && pad.mapping === 'standard';
            };
            // The gamepad in use while it stays; else the first one.
            var found = c.pad && usable(pads[c.pad.index]) ? pads[c.pad.index] : null;
            for (var i = 0; i < pads.length && !found; ++i) {
                if (usable(pads[i])) {
                    found = pads[i];
                }
            }
            if (!found) {
                if (c.pad) {
                    c.pad = null;
                    c.push([6, 0, 0]);
                }
                return;
            }
            if (!c.pad || c.pad.index !== found.index) {
                c.pad = {index: found.index, buttons: [], axes: []};
                c.push([6, 1, 0]);
            }
            c.padButtons.forEach(function(code, b) {
                var down = !!(found.buttons[b] && found.buttons[b].pressed);
                if (c.pad.buttons[b] !== down) {
                    c.pad.buttons[b] = down;
                    c.push([7, code, down ? 1 : 0]);
                }
            });
            // Sticks -1 to 1; triggers from -1 (released) to 1, as SDL reports them.
            var axes = [found.axes[0] || 0, found.axes[1] || 0, found.axes[2] || 0, found.axes[3] || 0,
                        found.buttons[6] ? found.buttons[6].value * 2 - 1 : -1,
                        found.buttons[7] ? found.buttons[7].value * 2 - 1 : -1];
            axes.forEach(function(value, a) {
                var scaled = Math.round(Math.max(-1, Math.min(1, value)) * 32767);
                if (c.pad.axes[a] !== scaled) {
                    c.pad.axes[a] = scaled;
                    c.push([8, a, scaled]);
                }
            });
        },

        // Nothing reads events once the game has ended.
        push: function(event) {
            if (!Module.larchPage || !Module.larchPage.ended) {
                larchCanvas.events.push(event);
            }
        },
        listen: function() {
            var c = larchCanvas;
            var key = function(down) {
                return function(event) {
                    var code = c.keys[event.code];
                    if (code === undefined) {
                        return;
                    }
                    event.preventDefault();  // arrows would scroll the page
                    if (!event.repeat) {
                        c.push([down ? 1 : 2, code, 0]);
                    } else if (down) {
                        c.push([9, code, 0]);
                    }
                };
            };
            window.addEventListener('keydown', key(true));
            window.addEventListener('keyup', key(false));
            // Keys held when the page loses focus never report their release.
            window.addEventListener('blur', function() { c.push([4, 0, 0]); });
            document.addEventListener('visibilitychange', function() {
                if (document.visibilityState === 'hidden') {
                    c.push([4, 0, 0]);
                } else {
                    c.push([5, 0, 0]);  // a browser may drop a hidden canvas's pixels
                }
            });
            window.addEventListener('resize', c.resize);
            // The page's layout changes the box too (a touch screen's controls take their band).
            if (window.ResizeObserver) {
                new ResizeObserver(c.resize).observe(c.canvas.parentElement);
            }
            // The mouse over the canvas, in its pixels (the canvas is as large as the page), with
            // MouseEvent.button's left, middle, right as raylib's 0, 2, 1.
            var at = function(event) {
                var box = c.canvas.getBoundingClientRect();
                c.push([10, Math.round((event.clientX - box.left) * c.width / box.width),
                        Math.round((event.clientY - box.top) * c.height / box.height)]);
            };
            var buttons = [0, 2, 1];
            var press = function(down) {
                return function(event) {
                    if (event.button < buttons.length) {
                        at(event);
                        c.push([11, buttons[event.button], down ? 1 : 0]);
                    }
                };
            };
            c.canvas.addEventListener('mousemove', at);
            c.canvas.addEventListener('mousedown', press(true));
            window.addEventListener('mouseup', press(false));
            // A notch is 100 pixels in the browsers that count in pixels, 3 lines in those that
            // count lines; deltaY grows downwards.
            c.canvas.addEventListener('wheel', function(event) {
                event.preventDefault();
                var per_notch = event.deltaMode === 0 ? 100 : (event.deltaMode === 1 ? 3 : 1);
                c.push([12, Math.round(-event.deltaY / per_notch * 1000), 0]);
            }, {passive: false});
            window.addEventListener('gamepadconnected', function() { c.padSeen = true; });
            // The page's on-screen controls (web/page/ui.js) press keys by their codes.
            Module.larchKey = function(code, down) {
                var raylib = c.keys[code];
                if (raylib !== undefined) {
                    c.push([down ? 1 : 2, raylib, 0]);
                }
            };
        },
    },

    larch_web_open__deps: ['$larchCanvas'],
    larch_web_open: function(width, height, title) {
        var c = larchCanvas;
        c.canvas = Module.canvas;
        c.images = new Map();
        c.ctx = c.canvas ? c.canvas.getContext('2d', {alpha: false}) : null;
        if (!c.ctx) {
            return 0;
        }
        document.title = UTF8ToString(title);
        c.width = 0;  // sized to its box below, whatever was asked
        c.height = 0;
        c.events = [];
        if (!c.listening) {
            c.listening = true;  // a window opened again listens through the same handlers
            c.listen();
        }
        c.resize();  // the page's size, reported at the first poll
        c.canvas.focus();
        return 1;
    },

    // The game's window closed (Esc): its cells and input go; a gamepad still there is reported
    // connected to the next game's window.
    larch_web_close__deps: ['$larchCanvas'],
    larch_web_close: function() {
        var c = larchCanvas;
        c.events = [];
        c.pad = null;
        if (c.images) {
            c.images.clear();
        }
    },

    larch_web_poll__deps: ['$larchCanvas'],
    larch_web_poll: function(out, capacity) {
        var events = larchCanvas.events;

        var count = Math.min(capacity, events.length);
        for (var i = 0; i < count; ++i) {
            var e = events[i];
            HEAP32[(out >> 2) + 3 * i] = e[0];
            HEAP32[(out >> 2) + 3 * i + 1] = e[1];
            HEAP32[(out >> 2) + 3 * i + 2] = e[2];
        }
        events.splice(0, count);
        return count;
    },

    larch_web_poll_gamepad__deps: ['$larchCanvas'],
    larch_web_poll_gamepad: function() {
        larchCanvas.pollGamepad();
    },

    larch_web_clear__deps: ['$larchCanvas'],
    larch_web_clear: function(r, g, b, a) {
        var c = larchCanvas;
        // The canvas has no alpha: a clear paints the colour as it is, like the desktop's.
        c.ctx.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
        c.ctx.fillRect(0, 0, c.width, c.height);
        c.calls += 1;
    },

    // Until the matching unclip, drawing reaches only that rectangle (game pixels).
    larch_web_clip__deps: ['$larchCanvas'],
    larch_web_clip: function(x, y, width, height) {
        var ctx = larchCanvas.ctx;
        ctx.save();
        ctx.beginPath();
        ctx.rect(x, y, width, height);
        ctx.clip();
        larchCanvas.calls += 1;
    },
    larch_web_unclip__deps: ['$larchCanvas'],
    larch_web_unclip: function() {
        larchCanvas.ctx.restore();
    },

    larch_web_make_image__deps: ['$larchCanvas'],
    larch_web_make_image: function(handle, pixels, width, height) {
        var image = document.createElement('canvas');
        image.width = width;
        image.height = height;
        var data = new ImageData(width, height);
        data.data.set(HEAPU8.subarray(pixels, pixels + width * height * 4));
        image.getContext('2d').putImageData(data, 0, 0);
        larchCanvas.images.set(handle, image);
    },

    larch_web_drop_images__deps: ['$larchCanvas'],
    larch_web_drop_images: function() {
        larchCanvas.images.clear();
    },

    larch_web_draw_images__deps: ['$larchCanvas'],
    larch_web_draw_images: function(draws, count) {
        var c = larchCanvas;
        var base = draws >> 2;
        for (var i = 0; i < count; ++i) {
            var d = base + 5 * i;
            var image = c.images.get(HEAP32[d]);
            if (image) {
                c.ctx.drawImage(image, HEAP32[d + 1], HEAP32[d + 2], HEAP32[d + 3], HEAP32[d + 4]);
                c.calls += 1;
            }
        }
    },

    // Writes the text face's ascent, descent and advance per pixel of size; 0 when the page
    // could not load the face (it said so), and text is then not drawn.
    larch_web_font_metrics__deps: ['$larchCanvas'],
    larch_web_font_metrics: function(out) {
        var c = larchCanvas;
        var family = Module.larchPage && Module.larchPage.fontFamily;
        if (!family) {
            return 0;
        }
        c.font = family;
        var size = 2048;  // large, so that the measures carry the face's own units
        c.ctx.font = size + 'px "' + family + '"';
        var m = c.ctx.measureText('M');
        HEAPF32[out >> 2] = m.fontBoundingBoxAscent / size;
        HEAPF32[(out >> 2) + 1] = m.fontBoundingBoxDescent / size;
        HEAPF32[(out >> 2) + 2] = m.width / size;
        return 1;
    },

    // One character per advance from the box's left, so the line fills exactly the box the
    // desktop's would; nothing is drawn outside the box.
    larch_web_draw_text__deps: ['$larchCanvas'],
    larch_web_draw_text: function(text, x, y, points, baseline, advance, width, height,
                                  r, g, b, a) {
        var c = larchCanvas;
        var ctx = c.ctx;
        var line = UTF8ToString(text);
        ctx.save();
        ctx.beginPath();
        ctx.rect(x, y, width, height);
        ctx.clip();
        ctx.font = points + 'px "' + c.font + '"';
        ctx.textBaseline = 'alphabetic';
        ctx.fillStyle = 'rgba(' + r + ',' + g + ',' + b + ',' + (a / 255) + ')';
        var i = 0;
        for (var ch of line) {
            ctx.fillText(ch, x + i * advance, y + baseline);
            ++i;
        }
        ctx.restore();
        c.calls += 1 + i;
        if (Module.larchPage) {
            Module.larchPage.drewText(line, [x, y, width, height]);
        }
    },

    // The lines of the frame told to the page anew, after only some of them were drawn: it
    // keeps every line of the picture, for assistive tools and tests.
    larch_web_lines_again: function() {
        if (Module.larchPage) {
            Module.larchPage.drawing = {texts: [], boxes: []};
        }
    },
    larch_web_line_shown: function(text, x, y, width, height) {
        if (Module.larchPage) {
            Module.larchPage.drewText(UTF8ToString(text), [x, y, width, height]);
        }
    },

    larch_web_canvas_size__deps: ['$larchCanvas'],
    larch_web_canvas_size: function(out) {
        HEAP32[out >> 2] = larchCanvas.width;
        HEAP32[(out >> 2) + 1] = larchCanvas.height;
    },

    larch_web_read_pixels__deps: ['$larchCanvas'],
    larch_web_read_pixels: function(out, width, height) {
        // In game pixels: on a scaled canvas, the top-left device pixel of each.
        var scale = larchCanvas.scale;
        var data = larchCanvas.ctx.getImageData(0, 0, width * scale, height * scale).data;
        if (scale === 1) {
            HEAPU8.set(data, out);
            return;
        }
        for (var y = 0; y < height; ++y) {
            for (var x = 0; x < width; ++x) {
                var from = ((y * scale) * width * scale + x * scale) * 4;
                HEAPU8.set(data.subarray(from, from + 4), out + (y * width + x) * 4);
            }
        }
    },

    // 0 when the browser has no full screen for the page. The request itself may still be
    // refused (a browser grants it only soon after a key press), and that is said on the page.
    larch_web_set_fullscreen: function(on) {
        var root = document.documentElement;
        if (!root.requestFullscreen || !document.exitFullscreen) {
            return 0;
        }
        var request = on ? root.requestFullscreen() : (document.fullscreenElement ? document.exitFullscreen() : Promise.resolve());
        request.catch(function(error) {
            Module.printErr('ToggleFullscreen: the browser refused: ' + (error.message || error));
        });
        return 1;
    },

    // drawn: 0 when the frame equals the picture on the canvas, which was then left alone.
    larch_web_present__deps: ['$larchCanvas'],
    larch_web_present: function(drawn) {
        if (Module.larchPage) {
            Module.larchPage.canvasCalls = larchCanvas.calls;
            Module.larchPage.presented(larchCanvas.canvas, larchCanvas.ctx, drawn !== 0);
        }
    },

    // The cap of the raylib key on the player's layout, as the page read it from the browser
    // (Module.larchKeyLabels by KeyboardEvent.code); 0 when it is not known.
    larch_web_key_label__deps: ['$larchCanvas'],
    larch_web_key_label: function(key, out, size) {
        var labels = Module.larchKeyLabels;
        if (!labels) {
            return 0;
        }
        for (var code in larchCanvas.keys) {
            if (larchCanvas.keys[code] === key && labels[code]) {
                stringToUTF8(labels[code], out, size);
                return 1;
            }
        }
        return 0;
    },
    larch_web_frame_ran: function(start, end) {
        Module.larchPage.frameRan(start, end);
    },
    larch_web_end: function() {
        Module.larchPage.end();
    },
    larch_web_show_error: function(title, text) {
        Module.larchPage.showError(UTF8ToString(title) + ': ' + UTF8ToString(text));
    },
});
