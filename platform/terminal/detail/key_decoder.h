// Decodes terminal input bytes into BIOS key words and mouse reports.
#pragma once
#include <cstdint>
#include <deque>

namespace platform::detail {

// Where the decoder takes its bytes from. next() waits at most timeoutMs (0 = only what is
// there already) and answers false when no byte came.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool next(uint8_t& byte, int timeoutMs) = 0;
    // Puts bytes back in front, in the order they were read.
    void pushBack(uint8_t byte) { pushed_.push_front(byte); }

protected:
    bool takePushed(uint8_t& byte) {
        if (pushed_.empty()) return false;
        byte = pushed_.front();
        pushed_.pop_front();
        return true;
    }

private:
    std::deque<uint8_t> pushed_;
};

struct Decoded {
    enum class Kind : uint8_t {
        nothing,  // no input waiting
        key,      // `key` holds a BIOS key word
        mouse,    // `buttons`, `column`, `row` hold the pointer state (cells, 0-based)
        ignored,  // a complete sequence that means nothing here (focus, wheel, unknown keys)
    } kind = Kind::nothing;
    uint16_t key = 0;
    uint16_t buttons = 0;
    int column = 0, row = 0;
};

class KeyDecoder {
public:
    // How long a lone ESC waits for the rest of a sequence before it counts as Esc, and how long
    // a sequence that has begun waits for its next byte: long enough for a remote link, whose
    // packets can split a cursor key's bytes tens of milliseconds apart.
    int escTimeoutMs = 100;
    int sequenceTimeoutMs = 100;

    Decoded decode(ByteSource& in);

private:
    enum class Step : uint8_t { accepted, rejected, ignored };

    Step escape(ByteSource& in, Decoded& out);
    Step csi(ByteSource& in, bool alt, Decoded& out);
    Step ss3(ByteSource& in, bool alt, Decoded& out);
    Step utf8(ByteSource& in, uint8_t lead, Decoded& out);

    uint16_t buttons_ = 0;  // mouse buttons held, from press and release reports
};

}  // namespace platform::detail
