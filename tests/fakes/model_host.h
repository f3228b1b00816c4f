#pragma once
// A model host on 127.0.0.1 for the download's tests: serves one file at
// "/model.gguf" with byte ranges ("bytes=N-"), and a redirect to it at
// "/moved", with switches for the faults a real host shows.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class ModelHost {
public:
    enum class Fault {
        None,
        IgnoreRange,        // answers 200 with the whole file to a ranged request
        WrongContentRange,  // answers 206 whose range starts at 0 whatever was asked
        NotFound,           // 404
        RangeNotSatisfiable,  // 416 to a ranged request
        NoLength,           // no Content-Length; the body ends with the connection
        Truncated,          // declares the full length, sends half, closes
        Slow,               // 1 KiB pieces 20 ms apart
        Stalled,            // sends the first 1 KiB, then nothing until stopped
    };

    explicit ModelHost(std::string content);
    ~ModelHost();

    void set_fault(Fault f) { fault_ = f; }
    std::string url(const std::string& path = "/model.gguf") const;
    // The Range header of each request received ("" when none), in order.
    std::vector<std::string> ranges() const;

private:
    void serve();
    void handle(int fd);

    std::string content_;
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<bool> stop_{false};
    int listen_fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> ranges_;
    std::vector<std::thread> workers_;
};

}  // namespace qm::test
