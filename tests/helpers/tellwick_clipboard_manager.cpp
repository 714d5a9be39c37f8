// A clipboard manager for the tests: it owns CLIPBOARD_MANAGER and answers the freedesktop
// SAVE_TARGETS request the way the desktops' managers do: it copies the text of CLIPBOARD from
// its owner, says so to the requestor, then owns CLIPBOARD itself with that text, so the text
// outlives the program that had it. The managers Debian 12 ships need a desktop session to
// answer (GNOME's lives in its compositor, Klipper in Plasma; xfce4-clipman takes the selection
// but does not answer headless).
//   args: [multiple]  copy in one MULTIPLE request for UTF8_STRING and TEXT, as the GNOME-style
//                     managers do, instead of asking for UTF8_STRING alone
//   out: ready | saved <base64 text> | refused
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string base64(const std::string &in)
{
    static const char *digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        const unsigned n = (unsigned char)in[i] << 16 | (i + 1 < in.size() ? (unsigned char)in[i + 1] << 8 : 0)
                         | (i + 2 < in.size() ? (unsigned char)in[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < in.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < in.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Tells the requestor that its conversion is done: in the property, or refused (None).
void answer(Display *dpy, const XSelectionRequestEvent &request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = property;
    XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

// Takes a property off the window; false when it is not there.
bool take(Display *dpy, Window window, Atom property, Atom &type, int &format, std::string &bytes)
{
    unsigned long items, after;
    unsigned char *data = nullptr;
    const bool ok = XGetWindowProperty(dpy, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                       &items, &after, &data) == Success && data;
    if (ok)
        bytes.assign(reinterpret_cast<char *>(data), items * (format == 32 ? sizeof(long) : format / 8));
    if (data)
        XFree(data);
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    const bool multiple = argc > 1 && std::strcmp(argv[1], "multiple") == 0;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, window, PropertyChangeMask);
    const Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom saveTargets = XInternAtom(dpy, "SAVE_TARGETS", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom kept = XInternAtom(dpy, "KEPT", False);
    const Atom keptText = XInternAtom(dpy, "KEPT_TEXT", False);
    const Atom textTarget = XInternAtom(dpy, "TEXT", False);
    const Atom multipleTarget = XInternAtom(dpy, "MULTIPLE", False);
    const Atom atomPair = XInternAtom(dpy, "ATOM_PAIR", False);
    const Atom pairs = XInternAtom(dpy, "PAIRS", False);
    XSetSelectionOwner(dpy, manager, window, CurrentTime);
    if (XGetSelectionOwner(dpy, manager) != window)
        return 1;
    say("ready");

    std::string text;
    bool owning = false;
    XSelectionRequestEvent pending{}; // the SAVE_TARGETS request being served
    while (true) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == SelectionRequest) {
            const XSelectionRequestEvent r = e.xselectionrequest;
            Atom property = None;
            if (r.selection == manager && r.target == saveTargets && !pending.requestor) {
                pending = r; // answered once the text is copied
                if (multiple) {
                    const long list[] = {long(utf8), long(kept), long(textTarget), long(keptText)};
                    XChangeProperty(dpy, window, pairs, atomPair, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(list), 4);
                    XConvertSelection(dpy, clipboard, multipleTarget, pairs, window, CurrentTime);
                } else {
                    XConvertSelection(dpy, clipboard, utf8, kept, window, CurrentTime);
                }
                continue;
            }
            if (r.selection == clipboard && owning && r.target == targets) {
                const Atom list[] = {targets, utf8};
                XChangeProperty(dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list), 2);
                property = r.property;
            } else if (r.selection == clipboard && owning && r.target == utf8) {
                XChangeProperty(dpy, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
                property = r.property;
            }
            answer(dpy, r, property);
        } else if (e.type == SelectionNotify && e.xselection.requestor == window && pending.requestor) {
            bool saved = false;
            Atom type;
            int format;
            std::string got, bytes;
            const bool converted = e.xselection.property != None;
            if (converted && !multiple) {
                saved = take(dpy, window, kept, type, format, got);
            } else if (converted && take(dpy, window, pairs, type, format, bytes) && type == atomPair && format == 32
                       && bytes.size() == 4 * sizeof(long)) {
                // the owner writes None over the target of each pair it refused; both must arrive alike
                std::vector<long> list(4);
                std::memcpy(list.data(), bytes.data(), bytes.size());
                std::string asText;
                saved = Atom(list[0]) == utf8 && Atom(list[2]) == textTarget
                     && take(dpy, window, kept, type, format, got) && type == utf8
                     && take(dpy, window, keptText, type, format, asText) && asText == got;
            }
            if (saved)
                text = got;
            answer(dpy, pending, saved ? pending.property : None);
            pending = {};
            if (saved) {
                XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
                owning = XGetSelectionOwner(dpy, clipboard) == window;
                say("saved " + base64(text));
            } else {
                say("refused");
            }
            XFlush(dpy);
        } else if (e.type == SelectionClear && e.xselectionclear.selection == clipboard) {
            owning = false;
        }
    }
}
