# Sourced by the desktop tests of the real Corvane: synthetic input through XTest, as a user gives it.
#   xtest click X Y | xtest tap KEYCODE | xtest type KEYCODE...
xtest() {
    python3 - "$@" <<'PY'
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6"); xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
display = ctypes.c_void_p(x11.XOpenDisplay(None))
if sys.argv[1] == "click":
    xtst.XTestFakeMotionEvent(display, -1, int(sys.argv[2]), int(sys.argv[3]), 0); x11.XFlush(display); time.sleep(0.1)
    xtst.XTestFakeButtonEvent(display, 1, True, 0); x11.XFlush(display); time.sleep(0.05)
    xtst.XTestFakeButtonEvent(display, 1, False, 0)
else:
    for code in sys.argv[2:]:
        xtst.XTestFakeKeyEvent(display, int(code), True, 0); x11.XFlush(display); time.sleep(0.05)
        xtst.XTestFakeKeyEvent(display, int(code), False, 0); x11.XFlush(display)
x11.XFlush(display); x11.XCloseDisplay(display)
PY
}
# The status icon: the window of Corvane's that the tray host took in, below the host's window.
icon_window() { xwininfo -root -tree | grep -A200 -i '"panel"' | grep -i 'corvane' | head -1 | awk '{print $1}'; }
# "x y width height" of a window on the screen.
frame_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width/{w=$NF} /Height/{h=$NF} END{print x, y, w, h}'
}
