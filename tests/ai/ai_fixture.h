/*
 * Lets a test issue commands by name against a real dispatcher, runtime and bridge, then inspect
 * the replies and events. A command's answer comes back through a promise, while its events arrive
 * at a subscriber that appends them to a list. One mutex guards that list, and a condition
 * variable wakes tests waiting for an event, since events can come from another thread.
 */
#pragma once
// A dispatcher with the local model's commands on a fresh data folder, and
// every event it sends recorded in order.
#include "ai/ai_commands.h"
#include "ai/model_files.h"
#include "tests/services/service_fixture.h"

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace qm::test {

struct Event {
    std::string name;
    Json payload;
};

struct AiFixture {
    std::filesystem::path root = fresh_dir("ai");
    std::filesystem::path data = root / "data";
    Runtime runtime{4, 4};
    host::Bridge bridge{host::Grants{}};
    App app;
    Dispatcher dispatcher{app};
    std::shared_ptr<AiState> state = std::make_shared<AiState>();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;
    // Called on the sending thread after each event is recorded.
    std::function<void(const Event&)> on_event;

    explicit AiFixture(ai::DownloadOptions download = {}) {
        std::filesystem::create_directories(data);
        app.runtime = &runtime;
        app.bridge = &bridge;
        app.data_dir = data;
        app.states.manage<AiState>(state);
        register_core_commands(dispatcher);
        register_ai_commands(dispatcher, download);
        bridge.subscribe("main", [this](const std::string& name, const Json& payload) {
            {
                std::lock_guard lock(mutex);
                events.push_back({name, payload});
                changed.notify_all();
            }
            // Runs after the lock is released, because a hook may issue commands or read the
            // recorded events, and the mutex is not recursive.
            if (on_event) on_event(Event{name, payload});
        });
    }
    ~AiFixture() {
        // The runtime stops first, before the model and the folder that its work may use are taken
        // away.
        runtime.stop();
        ai::unload_model(*state);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path model_path(const std::string& tier) const { return data / "ai" / (tier + ".gguf"); }
    std::filesystem::path partial_path(const std::string& tier) const { return data / "ai" / (tier + ".gguf.tmp"); }

    Answer call(const std::string& name, Json args = Json::object()) {
        // The responder refers to this local promise, which holds because the function waits for
        // the answer before it returns.
        std::promise<Answer> p;
        auto f = p.get_future();
        host::Call c;
        c.name = name;
        c.window = "main";
        c.payload = host::Payload::from_json(std::move(args));
        c.responder = std::make_shared<host::Responder>([&p](bool ok, Json v) { p.set_value({ok, std::move(v)}); });
        // Nobody would fulfil the promise of a call that was not taken, so waiting on it would
        // hang.
        if (!dispatcher.handle(c)) return {false, Json("not taken")};
        return f.get();
    }

    // Starts a call and hands back its future answer.
    std::future<Answer> start(const std::string& name, Json args) {
        // Shared with the responder, as this function returns while the call may still be running.
        auto p = std::make_shared<std::promise<Answer>>();
        auto f = p->get_future();
        host::Call c;
        c.name = name;
        c.window = "main";
        c.payload = host::Payload::from_json(std::move(args));
        c.responder = std::make_shared<host::Responder>([p](bool ok, Json v) { p->set_value({ok, std::move(v)}); });
        dispatcher.handle(c);
        return f;
    }

    std::vector<Event> recorded() {
        std::lock_guard lock(mutex);
        return events;
    }
    void clear_events() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    // Waits until an event of this name has arrived.
    bool wait_for(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        // Searches the whole list, so an event recorded before the wait also counts; call
        // clear_events first to wait for a new one.
        return changed.wait_for(lock, limit, [&] {
            for (const auto& e : events)
                if (e.name == name) return true;
            return false;
        });
    }
};

}  // namespace qm::test
