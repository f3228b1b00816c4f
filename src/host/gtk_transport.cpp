/*
 * Shows the program's windows with GTK and WebKit and carries calls, answers and events between
 * their pages and the bridge. create_windows sets up the web context and its scheme, make_view
 * builds each window, and serve_scheme delivers the pages from the context's assets. A page's
 * message enters at on_message and goes to Bridge::call; the answer returns through the responder,
 * and events arrive through the view's subscription. GTK objects belong to the main thread, so
 * both are posted there with on_main. The order of use is init_display, create_windows, run,
 * close_windows.
 */
#include "host/gtk_transport.h"

#include "config/app_config.h"
#include "host/call_json.h"
#include "lib/kiosk_flag.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qm::host {

// One window's record, handed as a plain pointer to its signal handlers. It outlives the window:
// destroying the window sets `destroyed`, while the memory stays until the transport's destructor,
// so work still queued for the main thread can read the flag.
struct View {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* webview = nullptr;
    // The bridge's number for this window's event subscription, set back to 0 when the window is
    // destroyed.
    int subscription = 0;
    bool destroyed = false;  // its window is gone (main thread only)
};

// State shared by the signal handlers and the service objects, which keep plain pointers to it, so
// it has to outlive them. Fields such as `exit_code` and `smoke_done` have no lock and belong to
// the main thread.
struct GtkTransport::Impl {
    Bridge& bridge;
    const AppContext& context;
    std::filesystem::path data_dir;
    // Asked again for each HTML page served, so a changed policy applies from the next load.
    std::function<std::string()> policy;
    // The way back to request_exit for the free functions and signal handlers here.
    GtkTransport* owner = nullptr;
    WebKitWebContext* web_context = nullptr;
    // Read from other threads too (print to PDF); made and marked gone on the main thread.
    WindowList<View> views;
    std::string page_script;  // for windows made again later
    int exit_code = 0;
    // Atomic because request_relaunch stores it in the calling thread instead of posting it to the
    // main one.
    std::atomic<bool> relaunch{false};
    // Set at the first finished load, so a reload does not start the checks again.
    bool smoke_done = false;
    bool smoke = false;
    GtkTransport::WindowEventHandler on_window_event;

    Impl(Bridge& b, const AppContext& c, std::filesystem::path d, std::function<std::string()> p)
        : bridge(b), context(c), data_dir(std::move(d)), policy(std::move(p)) {}
};

namespace {

// Runs fn on the GTK main thread.
void on_main(std::function<void()> fn) {
    // GLib carries one plain pointer, so the function is boxed, and the notify below deletes the
    // box after the run. Called on the main thread, GLib runs it at once, before on_main returns;
    // called from another thread while the main loop runs, it is queued. A caller can therefore
    // count neither on a later turn nor on the work being done when on_main returns.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Answers one request for the program's own scheme. The whole asset is unpacked in memory first,
// so its exact size is known when the response is made.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<GtkTransport::Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as "/". An unknown path and an asset that does not
    // decompress end in the same 404 error.
    const Asset* asset = resolve_asset(impl->context.assets, path ? path : "/");
    std::optional<std::string> body;
    if (asset != nullptr) body = decompress_asset(*asset);
    if (!body) {
        GError* err = g_error_new_literal(g_quark_from_static_string("quillmer"), 404, "not found");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        return;
    }
    auto size = static_cast<gint64>(body->size());
    // g_bytes_new copies the body, which is a local, and the stream takes its own reference to the
    // copy, so ours can go at once.
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    std::string mime(asset->mime);
    // The content type is the bare type while the header keeps the parameters: "text/html;
    // charset=utf-8" gives "text/html" here. Without a semicolon, find gives npos and substr keeps
    // the whole text.
    auto semi = mime.find(';');
    webkit_uri_scheme_response_set_content_type(response, mime.substr(0, semi).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // A prefix test, so that HTML with a charset after it gets the policy too.
    if (mime.rfind("text/html", 0) == 0)
        soup_message_headers_append(headers, "Content-Security-Policy", impl->policy().c_str());
    // The response takes over the headers, which is why they are not released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Builds the text the page parses, such as {"ok":true,"value":3} or {"ok":false,"error":"window
// not found"}. Invalid UTF-8 is replaced instead of making dump throw, so the page still gets an
// answer. Control characters come out escaped, so no zero byte can cut the text short at c_str().
std::string envelope(bool ok, const Json& value) {
    Json e = ok ? Json{{"ok", true}, {"value", value}} : Json{{"ok", false}, {"error", value}};
    return e.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Turns one message from a page into a Call and hands it to the bridge. The answer may come long
// after this returns, since the responder holds on to the reply. TRUE on each path tells WebKit
// that the message is handled here and the reply will follow.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* view = static_cast<View*>(data);
    auto* impl = static_cast<GtkTransport::Impl*>(g_object_get_data(G_OBJECT(view->webview), "quillmer-impl"));
    JSCContext* js = jsc_value_get_context(message);

    Call call;
    call.window = view->label;
    const char* uri = webkit_web_view_get_uri(view->webview);
    // The slash is part of the comparison, so a longer host name that merely begins like ours does
    // not count as local. A view without an address is not local either.
    const std::string own = std::string(kSchemeOrigin) + "/";
    call.local_page = uri != nullptr && std::strncmp(uri, own.c_str(), own.size()) == 0;

    // WebKit's own references may end when this handler returns, so both objects are held until
    // the answer is delivered. The main-thread lambda releases them, which balances for one answer
    // per call.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    // May be called from the thread a command ran on: the text is built there, while the script
    // value and the reply are touched on the main thread.
    call.responder = std::make_shared<Responder>([reply, js](bool ok, Json value) {
        std::string text = envelope(ok, value);
        on_main([reply, js, text] {
            JSCValue* v = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    });

    // A message that is not a string leaves this empty, which fails to parse and gets the
    // malformed answer below.
    std::string text;
    if (jsc_value_is_string(message)) {
        char* raw = jsc_value_to_string(message);
        text = raw;
        g_free(raw);
    }
    // Bytes come as a list of numbers (the channel carries text only): a
    // large upload is read straight into bytes.
    if (auto fast = parse_bytes_call(text)) {
        call.name = std::move(fast->name);
        call.payload = Payload::from_bytes(std::move(fast->bytes));
        impl->bridge.call(std::move(call));
        return TRUE;
    }
    // The arguments sit one level below the envelope {cmd, args}.
    auto parsed = parse_call_text(text, 1);
    // Told apart from the other parse errors so that the page learns it hit the limit; the rest
    // share the malformed answer.
    if (parsed.error && *parsed.error == kCallTooDeepText) {
        call.responder->reject(kCallTooDeepText);
        return TRUE;
    }
    Json& msg = parsed.value;
    // The order matters: after a parse error the value is not looked at, and the key is read once
    // the value is known to be an object that has it.
    if (parsed.error || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
        call.responder->reject("malformed call from the page");
        return TRUE;
    }
    call.name = msg["cmd"].get<std::string>();
    if (msg.contains("bytes") && msg["bytes"].is_array()) {
        std::vector<std::uint8_t> bytes;
        // An element that is not a non-negative integer, such as -1 or a text, becomes 0, so the
        // list keeps its length.
        for (const auto& b : msg["bytes"]) bytes.push_back(b.is_number_unsigned() ? b.get<std::uint8_t>() : 0);
        call.payload = Payload::from_bytes(std::move(bytes));
    } else {
        // Missing arguments count as an empty object. The payload also gets the arguments as the
        // page wrote them; member_text answers a view into the local `text`, hence the copy.
        call.payload = Payload::from_json(msg.contains("args") ? std::move(msg["args"]) : Json::object());
        if (auto args = member_text(text, "args")) call.payload.text = std::string(*args);
    }
    impl->bridge.call(std::move(call));
    return TRUE;
}

// The printer of GTK's file back end, by its (translated) name.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

// One print of a page to a PDF file; answered once, on "failed" or "finished".
struct PdfJob {
    OneShot<PrintOutcome>::Sender reply;
    // WebKit emits "finished" after "failed" as well; this keeps the second signal from answering
    // again.
    bool failed = false;
};

// Starts the print and returns before it is done; it uses the web view, so it must run on the main
// thread. The job and the print operation live until "finished", which also follows a failure, so
// both are released there and not in the "failed" handler.
void print_page_to_pdf(View* view, const std::filesystem::path& path, OneShot<PrintOutcome>::Sender reply) {
    WebKitPrintOperation* op = webkit_print_operation_new(view->webview);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, file_printer_name());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // The print settings take the output as a URI, and GLib makes one from an absolute path only,
    // so `path` must be absolute.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    auto* job = new PdfJob{std::move(reply)};
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                         auto* j = static_cast<PdfJob*>(data);
                         j->failed = true;
                         j->reply.send(PrintOutcome{error && error->message ? error->message : "printing failed"});
                     }),
                     job);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer data) {
                         auto* j = static_cast<PdfJob*>(data);
                         if (!j->failed) j->reply.send(PrintOutcome{});
                         delete j;
                         g_object_unref(o);
                     }),
                     job);
    webkit_print_operation_print(op);
}

// With kiosk printing the page's own print goes straight to the default
// printer, without the print dialog.
gboolean print_without_dialog(WebKitWebView*, WebKitPrintOperation* op, gpointer) {
    // WebKit may drop its own reference once this signal is over, while the print still runs; ours
    // is released on "finished". Returning TRUE keeps WebKit from opening its dialog.
    g_object_ref(op);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer) { g_object_unref(o); }), nullptr);
    webkit_print_operation_print(op);
    return TRUE;
}

// Looks for the value anywhere in the variable, so it may stand among other flags. An unset
// variable means no kiosk printing.
bool kiosk_printing_requested() {
    const char* v = std::getenv(kKioskEnvVar);
    return v != nullptr && std::strstr(v, kKioskEnvValue) != nullptr;
}

// The save dialog's answer, passed on once; the dialog is then released.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the sender that save_dialog put on the heap and frees it at the end, so a dialog
    // may respond once. A response other than accept sends the answer as it is built by default.
    auto* sender = static_cast<OneShot<SaveDialogAnswer>::Sender*>(data);
    SaveDialogAnswer answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name != nullptr) {
            answer.kind = SaveDialogAnswer::Kind::Chosen;
            answer.path = name;
            g_free(name);
        } else {
            answer.kind = SaveDialogAnswer::Kind::NotAPath;  // not a local file
        }
    }
    sender->send(std::move(answer));
    delete sender;
    g_object_unref(dialog);
}

// The file dialog's answer: every chosen local path (none when cancelled).
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* sender = static_cast<OneShot<FileDialogAnswer>::Sender*>(data);
    FileDialogAnswer answer;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        // The list and the names in it are separate allocations: each name is copied and freed
        // here, the list after the loop.
        for (GSList* n = names; n != nullptr; n = n->next) {
            answer.paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    sender->send(std::move(answer));
    delete sender;
    g_object_unref(dialog);
}

// Dialogs and printing for commands that may run on another thread. Each method copies its
// arguments into a lambda for the main thread and returns without waiting; the outcome arrives
// later through `reply`.
class GtkWindowServices : public WindowServices {
public:
    explicit GtkWindowServices(GtkTransport::Impl* impl) : impl_(impl) {}

    void save_dialog(const std::string& window, const std::string& filename,
                     OneShot<SaveDialogAnswer>::Sender reply) override {
        GtkTransport::Impl* impl = impl_;
        on_main([impl, window, filename, reply] {
            GtkWindow* parent = nullptr;
            // Looked up on the main thread, where windows are marked gone. With an unknown or
            // closed window the dialog opens without a parent instead of failing.
            if (View* v = impl->views.find(window); v != nullptr && !v->destroyed) parent = GTK_WINDOW(v->window);
            GtkFileChooserNative* dialog =
                gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            gtk_file_chooser_set_current_name(chooser, filename.c_str());
            // A signal handler gets one pointer, so the sender is copied to the heap.
            // on_save_response deletes it and releases the dialog, which nothing else owns.
            auto* box = new OneShot<SaveDialogAnswer>::Sender(reply);
            g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), box);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
    }

    // Works as save_dialog does, with title, filters and mode taken from the request;
    // on_file_response frees the sender and the dialog.
    void file_dialog(const std::string& window, const FileDialogRequest& request,
                     OneShot<FileDialogAnswer>::Sender reply) override {
        GtkTransport::Impl* impl = impl_;
        on_main([impl, window, request, reply] {
            GtkWindow* parent = nullptr;
            if (View* v = impl->views.find(window); v != nullptr && !v->destroyed) parent = GTK_WINDOW(v->window);
            GtkFileChooserAction action = request.mode == FileDialogRequest::Mode::OpenFolder
                                              ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : request.mode == FileDialogRequest::Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
            GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                request.title.empty() ? nullptr : request.title.c_str(), parent, action, nullptr, nullptr);
            GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
            gtk_file_chooser_set_select_multiple(chooser, request.multiple ? TRUE : FALSE);
            for (const auto& f : request.filters) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.name.c_str());
                // Extensions come without a dot: "pdf" becomes the pattern "*.pdf". The chooser
                // takes over the filter once it is added.
                for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
                gtk_file_chooser_add_filter(chooser, filter);
            }
            if (!request.default_path.empty()) {
                // For a save, "/home/u/a.pdf" is split into the folder "/home/u" and the suggested
                // name "a.pdf"; a bare "a.pdf" sets the name alone. In the other modes the whole
                // path is taken as the folder to start in.
                const std::filesystem::path p(request.default_path);
                if (request.mode == FileDialogRequest::Mode::Save) {
                    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
                    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
                } else {
                    gtk_file_chooser_set_current_folder(chooser, p.c_str());
                }
            }
            auto* box = new OneShot<FileDialogAnswer>::Sender(reply);
            g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), box);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        });
    }

    // An error text means that nothing was started and `reply` will not be used. None means that
    // the print was handed to the main thread; its outcome comes through `reply`.
    std::optional<std::string> print_to_pdf(const std::string& window, const std::filesystem::path& path,
                                            OneShot<PrintOutcome>::Sender reply) override {
        // The list is locked while it is read: the main thread may be making a window again.
        View* view = impl_->views.find(window);
        if (view == nullptr) return "window not found: " + window;
        // A window that is gone by the time this runs drops the reply.
        on_main([view, path, reply] {
            // Checked again here because the window may have been closed between the lookup and
            // this turn of the main loop. The record itself is still there, as views are freed in
            // the transport's destructor.
            if (!view->destroyed) print_page_to_pdf(view, path, reply);
        });
        return std::nullopt;
    }

private:
    GtkTransport::Impl* impl_;
};

// Body of an async function; WebKit waits for its promise and hands over the JSON text it returns.
// It waits up to 200 times 100 ms for the page to show text, and up to 50 times 100 ms for the
// event it sends itself. In deepArgs the arguments object is the first level, so 512 means 511
// nested lists and passes, while 513 means 512 lists and is refused.
constexpr const char* kSmokeScript = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const post = async (cmd, args) => JSON.parse(await window.webkit.messageHandlers.quillmer.postMessage(JSON.stringify({ cmd, args })));
let root = null;
// The frame shows the splash first; the gate's screen follows once the boot is done.
for (let i = 0; i < 200 && !(root && root.textContent.trim()); i++) { root = document.querySelector('[data-app-root]'); if (!(root && root.textContent.trim())) await sleep(100); }
let got = null;
const previous = window.__quillmerDispatch;
window.__quillmerDispatch = (name, payload) => { if (name === 'smoke:ping') got = payload; if (name === 'window:close-requested') window.__smokeClose = payload; if (previous) previous(name, payload); };
const known = await post('cancel_ai_query', {});
const unknown = await post('no_such_command_x', {});
const badArgs = await post('set_kiosk_printing', {});
await post('plugin:event|emit', { event: 'smoke:ping', payload: { n: 1 } });
for (let i = 0; i < 50 && !got; i++) await sleep(100);
// Arguments nested to the limit pass; one level more, or the tens of
// thousands of levels that once overflowed the stack, are refused and the
// window goes on answering.
const raw = async (text) => JSON.parse(await window.webkit.messageHandlers.quillmer.postMessage(text));
const deepArgs = (levels) => '{"cmd":"plugin:event|emit","args":{"event":"smoke:deep","payload":' +
  '['.repeat(levels - 1) + ']'.repeat(levels - 1) + '}}';
const deep = { atLimit: await raw(deepArgs(512)), beyond: await raw(deepArgs(513)),
  huge: await raw('{"cmd":"apply_sync_events","args":{"events":' + '['.repeat(87600) + ']'.repeat(87600) + '}}') };
deep.after = await post('cancel_ai_query', {});
const printed = await post('render_pdf_to_bytes', {});
const pdf = printed.ok ? String.fromCharCode(...printed.value.slice(0, 5)) : printed.error;
const saved = printed.ok ? await post('save_binary_file', { filename: 'smoke.pdf', bytes: printed.value }) : null;
return JSON.stringify({ root: !!root, text: root ? root.textContent : '', known, unknown, badArgs, event: got, deep,
  secure: window.isSecureContext, origin: location.origin, pdf, pdfSize: printed.ok ? printed.value.length : 0,
  pdfSaved: saved && saved.ok ? saved.value : null });
)JS";

// After the checks above: the window is asked to close, as the window
// manager does; the page handles closes, so it must stay and ask the user.
constexpr const char* kSmokeCloseScript = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
for (let i = 0; i < 50 && !window.__smokeClose; i++) await sleep(100);
for (let i = 0; i < 20 && !document.querySelector('[role="alertdialog"]'); i++) await sleep(100);
return JSON.stringify({ request: window.__smokeClose || null, asked: !!document.querySelector('[role="alertdialog"]') });
)JS";

// Passed from one asynchronous smoke step to the next; the step that asks for the exit deletes it.
struct SmokeRun {
    GtkTransport::Impl* impl;
    View* view;
};

// Ends a script call and prints its result on one line after `tag`. The exit code becomes 1 when
// the script itself fails; a poor result inside the returned JSON is printed and leaves the code
// alone, so whoever reads the output has to judge it.
void report_smoke(GtkTransport::Impl* impl, const char* tag, GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        std::printf("SMOKE-ERROR %s\n", error ? error->message : "unknown");
        if (error) g_error_free(error);
        impl->exit_code = 1;
    } else {
        char* text = jsc_value_to_string(value);
        std::printf("%s %s\n", tag, text);
        g_free(text);
        g_object_unref(value);
    }
    // Output to a pipe is buffered, so it is pushed out now for a reader that waits for the line.
    std::fflush(stdout);
}

// Second half of the smoke test: asks the window to close and ends the run with the exit code that
// report_smoke left.
void run_smoke_close(SmokeRun* run) {
    gtk_window_close(GTK_WINDOW(run->view->window));
    std::printf("SMOKE-CLOSE-KEPT %s\n", run->view->destroyed ? "false" : "true");
    if (run->view->destroyed) {
        run->impl->owner->request_exit(run->impl->exit_code);
        delete run;
        return;
    }
    // This script waits up to 5 s for the close request (50 times 100 ms), then up to 2 s for the
    // question to the user (20 times 100 ms). Its callback asks for the exit, so the program goes
    // on running until then.
    webkit_web_view_call_async_javascript_function(
        run->view->webview, kSmokeCloseScript, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<SmokeRun*>(data);
            report_smoke(r->impl, "SMOKE-CLOSE", source, result);
            r->impl->owner->request_exit(r->impl->exit_code);
            delete r;
        },
        run);
}

// Test-only: the benchmarks measure from inside the window's page with a
// script of their own, from the file this variable names. The main window's
// page runs it at document start; it reports once with
// `window.webkit.messageHandlers.quillmerTestDone.postMessage(text)`, after
// which the program prints "PAGE-SCRIPT <text>" and exits. A second channel,
// "quillmerEcho", answers each message at once with itself: the floor of the
// page's own message channel, beside which the command bridge is measured.
constexpr const char* kPageScriptEnvVar = "QUILLMER_TEST_PAGE_SCRIPT";

// An unset or empty variable means no script. An unreadable or empty file gives a warning and an
// empty text, which make_view takes as no script too.
std::string read_page_script() {
    const char* path = std::getenv(kPageScriptEnvVar);
    if (path == nullptr || *path == '\0') return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().empty()) std::fprintf(stderr, "%s: cannot read %s\n", kPageScriptEnvVar, path);
    return text.str();
}

// Must run before the page is loaded, because the script is injected at document start. It also
// opens the two test channels, which other windows do not get.
void add_page_script(WebKitUserContentManager* content, const std::string& script, GtkTransport::Impl* impl) {
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
    // Connected before the name is registered, so no message can arrive without a handler. The
    // message goes back unparsed and without touching the bridge.
    g_signal_connect(content, "script-message-with-reply-received::quillmerEcho",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, message);
                         return TRUE;
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmerEcho", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::quillmerTestDone",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* im = static_cast<GtkTransport::Impl*>(data);
                         char* text = jsc_value_to_string(message);
                         std::printf("PAGE-SCRIPT %s\n", text);
                         std::fflush(stdout);
                         g_free(text);
                         webkit_script_message_reply_return_value(reply, message);
                         im->owner->request_exit(0);
                         return TRUE;
                     }),
                     impl);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmerTestDone", nullptr);
}

// Starts the first script and returns at once. The callback prints the result and goes on to
// run_smoke_close, which takes over the SmokeRun made here.
void run_smoke(GtkTransport::Impl* owner_impl, View* view) {
    webkit_web_view_call_async_javascript_function(
        view->webview, kSmokeScript, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* run = static_cast<SmokeRun*>(data);
            report_smoke(run->impl, "SMOKE", source, result);
            run_smoke_close(run);
        },
        new SmokeRun{owner_impl, view});
}

}  // namespace

GtkTransport::GtkTransport(Bridge& bridge, const AppContext& context, std::filesystem::path data_dir,
                           std::function<std::string()> policy)
    : impl_(std::make_unique<Impl>(bridge, context, std::move(data_dir), std::move(policy))) {
    // Set here because Impl is built before the transport exists as a whole; signal handlers reach
    // request_exit through it.
    impl_->owner = this;
}

// The one place where View records are freed, those of closed windows included. The subscription
// ends before the delete, and signal handlers still hold the plain pointers, so the windows should
// be gone by now: close_windows comes first.
GtkTransport::~GtkTransport() {
    for (View* view : impl_->views.made()) {
        impl_->bridge.unsubscribe(view->subscription);
        delete view;
    }
}

void GtkTransport::set_window_event_handler(WindowEventHandler handler) { impl_->on_window_event = std::move(handler); }
// Read while the main window is being made, so it has no effect after create_windows.
void GtkTransport::enable_smoke_test() { impl_->smoke = true; }

// False when no display can be opened, where gtk_init would end the program. GTK takes the options
// it knows out of the arguments. Has to succeed before create_windows.
bool GtkTransport::init_display(int* argc, char*** argv) { return gtk_init_check(argc, argv) != FALSE; }

namespace {

// Makes the window of one configured definition, loading its page; shown
// when `show` (else only its web view, so that the page loads). Main thread.
View* make_view(GtkTransport::Impl& impl, const WindowDef& def, bool show) {
    auto* view = new View();
    view->label = def.label;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the name is registered, so no message is missed. view->webview is still
    // null here; on_message can rely on it because the page is not loaded until the end of this
    // function.
    g_signal_connect(content, "script-message-with-reply-received::quillmer", G_CALLBACK(on_message), view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillmer", nullptr);
    if (!impl.page_script.empty() && def.label == "main") add_page_script(content, impl.page_script, &impl);
    // The web context and the content manager can be given to a web view at construction only,
    // hence g_object_new with both properties.
    view->webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                                 "user-content-manager", content, nullptr));
    g_object_unref(content);
    // The handlers get the View as their one pointer and find the shared state through this.
    g_object_set_data(G_OBJECT(view->webview), "quillmer-impl", &impl);
    WebKitSettings* settings = webkit_web_view_get_settings(view->webview);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    if (kiosk_printing_requested()) g_signal_connect(view->webview, "print", G_CALLBACK(print_without_dialog), nullptr);

    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(view->window);
    gtk_window_set_title(w, def.title.c_str());
    gtk_window_set_default_size(w, def.width, def.height);
    // A minimum size needs both numbers; with one of them missing no limit is set.
    if (def.min_width && def.min_height) {
        GdkGeometry g{};
        g.min_width = *def.min_width;
        g.min_height = *def.min_height;
        gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_decorated(w, def.decorations);
    gtk_window_set_resizable(w, def.resizable);
    gtk_window_set_keep_above(w, def.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, def.skip_taskbar);
    if (def.transparent) {
        // Transparency takes three things: a visual with an alpha channel, a window that does not
        // paint its background, and a clear background in the web view. The visual has to be set
        // before the window is shown. A screen without such a visual keeps the default one.
        GdkScreen* screen = gtk_widget_get_screen(view->window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(view->window, rgba);
        gtk_widget_set_app_paintable(view->window, TRUE);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view->webview, &clear);
    }
    if (def.maximized) gtk_window_maximize(w);
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->webview));

    g_signal_connect(view->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer user) {
                         auto* v = static_cast<View*>(user);
                         auto* im = static_cast<GtkTransport::Impl*>(g_object_get_data(G_OBJECT(v->webview), "quillmer-impl"));
                         // Events are stopped first, then the view is marked gone, and the
                         // program's handler is told last, so it sees the window as closed. The
                         // View is not deleted here, since queued lambdas still read `destroyed`.
                         im->bridge.unsubscribe(v->subscription);
                         v->subscription = 0;
                         v->destroyed = true;
                         if (im->on_window_event) im->on_window_event(v->label, "destroyed");
                     }),
                     view);

    // A close request (window manager, Alt+F4) goes to a page that handles
    // closes itself, unless that page is not responding.
    g_signal_connect(view->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer user) -> gboolean {
                         // FALSE lets GTK go on and destroy the window, TRUE keeps it open. A page
                         // that has not asked to handle closes, or whose process hangs, could not
                         // answer the request, so in both cases the window closes as usual.
                         auto* v = static_cast<View*>(user);
                         if (!close_requests().intercepts(v->label)) return FALSE;
                         if (!webkit_web_view_get_is_web_process_responsive(v->webview)) return FALSE;
                         auto* im = static_cast<GtkTransport::Impl*>(g_object_get_data(G_OBJECT(v->webview), "quillmer-impl"));
                         // The page decides what follows; to go through with the close it can call
                         // "destroy", which does not come back through this handler.
                         im->bridge.emit_to(v->label, kCloseRequestedEvent, Json::object({{"label", v->label}}));
                         return TRUE;
                     }),
                     view);
    // A new page (reload, crash) has not asked to handle closes yet.
    g_signal_connect(view->webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer user) {
                         if (ev == WEBKIT_LOAD_STARTED) close_requests().reset(static_cast<View*>(user)->label);
                     }),
                     view);
    g_signal_connect(view->webview, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer user) {
                         close_requests().reset(static_cast<View*>(user)->label);
                     }),
                     view);

    // Events for this window: evaluated into its page on the main thread.
    WebKitWebView* wv = view->webview;
    // Keeps the web view valid for scripts still queued when its window is destroyed.
    g_object_ref(wv);
    // May be called from any thread, so the script is built there and evaluated on the main one.
    // "smoke:ping" with {"n":1} becomes a call of __quillmerDispatch("smoke:ping",{"n":1});
    // dumping the name as JSON quotes and escapes it. The test in front skips the event when the
    // page has not set up its dispatcher yet.
    view->subscription = impl.bridge.subscribe(def.label, [wv](const std::string& event, const Json& payload) {
        std::string js = "window.__quillmerDispatch && window.__quillmerDispatch(" + Json(event).dump() + "," +
                         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
        on_main([wv, js] {
            webkit_web_view_evaluate_javascript(wv, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    });

    if (impl.smoke && def.label == "main") {
        g_signal_connect(view->webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer user) {
                             auto* v = static_cast<View*>(user);
                             auto* im = static_cast<GtkTransport::Impl*>(g_object_get_data(G_OBJECT(v->webview), "quillmer-impl"));
                             // Waits for the end of the load, as the script needs the document,
                             // and lets a later load pass.
                             if (ev != WEBKIT_LOAD_FINISHED || im->smoke_done) return;
                             im->smoke_done = true;
                             run_smoke(im, v);
                         }),
                         view);
    }

    std::string url = def.url;
    // "index.html" becomes "/index.html" and an empty address becomes "/", so the text joins the
    // origin correctly.
    if (url.empty() || url.front() != '/') url = "/" + url;
    webkit_web_view_load_uri(view->webview, (std::string(kSchemeOrigin) + url).c_str());
    // Listed after the window, web view and subscription are set, so another thread that finds the
    // view sees a complete record. For a window made again, lookups by this label now lead to the
    // new view.
    impl.views.put(def.label, view);
    if (show) gtk_widget_show_all(view->window);
    else gtk_widget_show(GTK_WIDGET(view->webview));
    return view;
}

}  // namespace

// Call once on the main thread, after init_display and before run. The context and its scheme have
// to be ready before the first make_view, which starts loading a page at once.
void GtkTransport::create_windows() {
    auto& impl = *impl_;
    // Read once and kept, so a main window made again later gets the same script.
    impl.page_script = read_page_script();
    const std::string base = (impl.data_dir / "webview").string();
    const std::string cache = (impl.data_dir / "webview-cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    // The views share this context, and with it the storage and cache folders under the data
    // directory. It is held until close_windows.
    impl.web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The handler gets a plain pointer to Impl, so Impl must outlive the requests.
    webkit_web_context_register_uri_scheme(impl.web_context, "quillmer", serve_scheme, &impl, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl.web_context);
    // Makes the pages count as a secure context, which some web features require; the smoke test
    // reports it as `secure`.
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillmer");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillmer");

    // Definitions without `create` are skipped here and can be opened later through
    // GtkWindowControls::create.
    for (const auto& def : impl.context.windows)
        if (def.create) make_view(impl, def, def.visible);
}

// Blocks until request_exit ends the main loop, then answers the code it stored. GLib calls `quit`
// from the main loop and not inside the signal handler, so it may use GTK; SIGINT and SIGTERM both
// end with code 0.
int GtkTransport::run() {
    auto quit = +[](gpointer data) -> gboolean {
        static_cast<GtkTransport*>(data)->request_exit(0);
        return G_SOURCE_REMOVE;
    };
    g_unix_signal_add(SIGINT, quit, this);
    g_unix_signal_add(SIGTERM, quit, this);
    gtk_main();
    return impl_->exit_code;
}

// The object keeps a plain pointer to Impl, so it must not be used after the transport is gone,
// even though it is shared.
std::shared_ptr<WindowServices> GtkTransport::window_services() {
    return std::make_shared<GtkWindowServices>(impl_.get());
}

namespace {

// Window commands asked for by a page. Like the dialogs they run on the main thread, and the
// result comes back through `done`.
class GtkWindowControls : public WindowControls {
public:
    explicit GtkWindowControls(GtkTransport::Impl* impl) : impl_(impl) {}

    // False means that the command is unknown: nothing was queued and `done` will not be called.
    // True means that `done` will be called on the main thread, with the result, or with none when
    // no open window has that label.
    bool run(const std::string& command, const std::string& label, Done done) override {
        using Op = std::function<Json(GtkWindow*)>;
        // Chosen now and run later, so an unknown command is turned down at once. The destroying
        // command skips "delete-event", so a page that handles closes is not asked a second time.
        Op op;
        if (command == "minimize") {
            op = [](GtkWindow* w) { gtk_window_iconify(w); return Json(nullptr); };
        } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
            op = [](GtkWindow* w) {
                if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
                else gtk_window_maximize(w);
                return Json(nullptr);
            };
        } else if (command == "is_maximized") {
            op = [](GtkWindow* w) { return Json(gtk_window_is_maximized(w) != FALSE); };
        } else if (command == "is_visible") {
            op = [](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); };
        } else if (command == "start_dragging") {
            op = [](GtkWindow* w) {
                // A maximised window stays where it is.
                if (gtk_window_is_maximized(w)) return Json(nullptr);
                // The request comes as a page message and not as a mouse event, so the pointer's
                // place on the screen is asked for here. The 1 below is the left mouse button,
                // whose release ends the drag.
                GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
                GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
                int x = 0, y = 0;
                gdk_device_get_position(pointer, nullptr, &x, &y);
                gtk_window_begin_move_drag(w, 1, x, y, gtk_get_current_event_time());
                return Json(nullptr);
            };
        } else if (command == "set_focus") {
            op = [](GtkWindow* w) { gtk_window_present(w); return Json(nullptr); };
        } else if (command == "show") {
            op = [](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); return Json(nullptr); };
        } else if (command == "hide") {
            op = [](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); return Json(nullptr); };
        } else if (command == "destroy" || command == "close") {
            // Destroying "main" ends the program, as closing it always does.
            op = [](GtkWindow* w) { gtk_widget_destroy(GTK_WIDGET(w)); return Json(nullptr); };
        } else {
            return false;
        }
        GtkTransport::Impl* impl = impl_;
        on_main([impl, label, op = std::move(op), done = std::move(done)] {
            // Looked up here and not before queuing, since the window may be closed or made again
            // in between.
            View* v = impl->views.find(label);
            if (v == nullptr || v->destroyed) return done(std::nullopt);
            done(op(GTK_WINDOW(v->window)));
        });
        return true;
    }

    // Opens a window again, or one skipped at the start. The label has to be among the configured
    // definitions; `done` gets an error text or none on success. The true returned here says only
    // that the request was taken.
    bool create(const std::string& label, Created done) override {
        GtkTransport::Impl* impl = impl_;
        on_main([impl, label, done = std::move(done)] {
            const WindowDef* def = nullptr;
            for (const auto& d : impl->context.windows)
                if (d.label == label) def = &d;
            if (def == nullptr) return done("window " + label + " cannot be created");
            // Only here, on the main thread, are windows made or marked gone: the check and the making hold together.
            if (View* open = impl->views.find(label); open != nullptr && !open->destroyed)
                return done("a window labelled " + label + " is already open");
            // Shown whatever the definition's `visible` says, because the window was asked for.
            View* view = make_view(*impl, *def, true);
            gtk_window_present(GTK_WINDOW(view->window));
            done(std::nullopt);
        });
        return true;
    }

private:
    GtkTransport::Impl* impl_;
};

}  // namespace

// Bound to the transport's lifetime in the same way as window_services.
std::shared_ptr<WindowControls> GtkTransport::window_controls() {
    return std::make_shared<GtkWindowControls>(impl_.get());
}

// The flag is stored before the exit is asked for, so it is set by the time run returns and
// relaunch_requested is read.
void GtkTransport::request_relaunch() {
    impl_->relaunch.store(true);
    request_exit(0);
}

bool GtkTransport::relaunch_requested() const { return impl_->relaunch.load(); }

// For the main thread, once run has returned. Destroying a window runs its "destroy" handler,
// which ends its subscription and tells the program's handler; windows already closed are skipped.
void GtkTransport::close_windows() {
    for (View* view : impl_->views.all())
        if (!view->destroyed) gtk_widget_destroy(view->window);
    // Let the web views' processes hear that they are done.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // Released after the windows, whose web views use it, and set to null so that a second call
    // does not release it again. The events this causes are then handled without waiting for new
    // ones.
    if (impl_->web_context) {
        g_object_unref(impl_->web_context);
        impl_->web_context = nullptr;
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// May be called from any thread. On the main thread the code is stored before this returns; with
// several calls the last code wins.
void GtkTransport::request_exit(int code) {
    Impl* impl = impl_.get();
    on_main([impl, code] {
        impl->exit_code = code;
        // gtk_main_quit needs a running loop. Before run or after it, as when close_windows
        // destroys the windows, just the code is stored.
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

}  // namespace qm::host
