/*
 * Lists serial ports through libserialport and opens one through termios for raw, timed reading.
 * open_serial_port configures the descriptor step by step and, once every step has succeeded,
 * gives it to a TermiosPort, which closes it in its destructor. Rates with a termios constant go
 * in with the other settings; the rest are applied afterwards by set_custom_baud. Reads wait in
 * poll and come back as data, a time-out or a failure.
 */
#include "scale/serial.h"

#include "lib/text.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::scale {

// Sets a rate that termios has no constant for (serial_baud.cpp).
int set_custom_baud(int fd, std::uint32_t baud);

nlohmann::ordered_json to_json(const ScalePortInfo& p) { return nlohmann::ordered_json{{"name", p.name}, {"label", p.label}}; }

ScalePortInfo describe_serial_port(const EnumeratedPort& port) {
    if (!port.usb) return ScalePortInfo{port.name, port.name};
    // Either string may be empty, and trimming then removes the joining space: no manufacturer and
    // the product "Scale" on ttyUSB0 give "ttyUSB0 — Scale". With both empty the label is the bare
    // name.
    std::string joined = port.manufacturer + " " + port.product;
    std::string_view what = trim_white_space(joined);
    if (what.empty()) return ScalePortInfo{port.name, port.name};
    return ScalePortInfo{port.name, port.name + " \u2014 " + std::string(what)};
}

std::vector<EnumeratedPort> enumerate_serial_ports() {
    std::vector<EnumeratedPort> out;
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) return out;
    for (int i = 0; list[i] != nullptr; ++i) {
        EnumeratedPort p;
        const char* name = sp_get_port_name(list[i]);
        p.name = name ? name : "";
        p.usb = sp_get_port_transport(list[i]) == SP_TRANSPORT_USB;
        if (p.usb) {
            if (const char* m = sp_get_port_usb_manufacturer(list[i])) p.manufacturer = m;
            if (const char* pr = sp_get_port_usb_product(list[i])) p.product = pr;
        }
        out.push_back(std::move(p));
    }
    // The names and USB strings belong to the list; they have been copied into the std::string
    // members by now.
    sp_free_port_list(list);
    return out;
}

namespace {

speed_t speed_constant(std::uint32_t baud) {
    switch (baud) {
        case 50: return B50;
        case 75: return B75;
        case 110: return B110;
        case 134: return B134;
        case 150: return B150;
        case 200: return B200;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 1800: return B1800;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        // 0 tells open_serial_port that there is no constant and that set_custom_baud has to set
        // the rate.
        default: return 0;
    }
}

class TermiosPort : public SerialPort {
public:
    explicit TermiosPort(int fd) : fd_(fd) {}
    ~TermiosPort() override { ::close(fd_); }

    ReadResult read(char* buffer, std::size_t size, int timeout_ms) override {
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do rc = ::poll(&p, 1, timeout_ms);
        while (rc < 0 && errno == EINTR);
        if (rc < 0) return failed(os_error_text(errno));
        if (rc == 0) return ReadResult{ReadResult::Kind::TimedOut, 0, {}};
        // Only an invalid descriptor is caught here; a hang-up or an error event goes on to read,
        // whose result tells what happened.
        if (p.revents & POLLNVAL) return failed("the port is no longer open");
        ssize_t n;
        do n = ::read(fd_, buffer, size);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            // On this non-blocking descriptor the code means that no bytes were there, so the
            // reader should go on and not give up.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult{ReadResult::Kind::TimedOut, 0, {}};
            return failed(os_error_text(errno));
        }
        // A tty that has been hung up (the device unplugged, the other end
        // of a pseudo-terminal closed) polls ready and reads nothing, for
        // ever; that is the end of the port, not a quiet line.
        if (n == 0) return failed("the port was disconnected");
        return ReadResult{ReadResult::Kind::Data, static_cast<std::size_t>(n), {}};
    }

private:
    static ReadResult failed(std::string text) { return ReadResult{ReadResult::Kind::Failed, 0, std::move(text)}; }
    int fd_;
};

}  // namespace

Result<std::unique_ptr<SerialPort>> open_serial_port(const std::string& name, std::uint32_t baud) {
    using R = Result<std::unique_ptr<SerialPort>>;
    if (baud == 0) return R::fail("invalid baud rate 0");
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK keeps open from
    // waiting for a carrier and stays set for the reads.
    int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return R::fail(os_error_text(errno));
    // Callers build the text before close runs, so close cannot overwrite the errno it describes.
    auto fail = [fd](std::string text) {
        ::close(fd);
        return R::fail(std::move(text));
    };
    if (!isatty(fd)) return fail("not a serial port");
    // Another program that opens the port while we read it would steal bytes.
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(os_error_text(errno));
    termios t{};
    if (tcgetattr(fd, &t) != 0) return fail(os_error_text(errno));
    cfmakeraw(&t);
    // CSIZE is a mask of several bits and must be cleared before CS8 is set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // DTR is left alone: no HUPCL change, no modem-line ioctl.
    t.c_cc[VMIN] = 0;
    // With both values 0 a read returns at once with what has arrived; the waiting is left to
    // poll.
    t.c_cc[VTIME] = 0;
    const speed_t speed = speed_constant(baud);
    if (speed != 0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(os_error_text(errno));
    // Must follow tcsetattr: set_custom_baud reads the settings back and changes only the speed,
    // so the raw mode just set is kept. A rate of 14400, for example, has no case in
    // speed_constant and comes this way.
    if (speed == 0 && set_custom_baud(fd, baud) != 0) return fail("unsupported baud rate " + std::to_string(baud) + ": " + os_error_text(errno));
    return R::ok(std::make_unique<TermiosPort>(fd));
}

}  // namespace qm::scale
