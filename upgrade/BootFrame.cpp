/*
 * Builds the boot requests and finds their replies in received bytes. Every frame has six header
 * bytes, then a payload, then a Modbus CRC16 stored low byte first. A request puts the target
 * address in bytes 0–1 and 0xFF 0xFF in bytes 2–3. A reply puts 0xFF 0xFF first and the device id
 * after them. Byte 4 is the payload length plus one, so a whole frame is byte 4 plus 7 bytes long.
 * The Find and Next scanners slide over the buffer one byte at a time and accept only a frame
 * whose CRC checks.
 */
#include "upgrade/BootFrame.h"

#include <cstring>

#include "link/Modbus.h"

namespace boot {

int BuildRequest(std::uint8_t* buf, int cap, std::uint16_t address, std::uint8_t lengthByte, std::uint8_t command,
                 const std::uint8_t* payload, int payloadBytes) {
  const int size = 6 + payloadBytes + 2;
  // Returns 0 rather than writing a partial frame: on a null buffer, a negative payload size, too
  // little room, or a missing payload.
  if (!buf || payloadBytes < 0 || size > cap || (payloadBytes > 0 && !payload)) return 0;
  buf[0] = static_cast<std::uint8_t>(address & 0xFF);
  buf[1] = static_cast<std::uint8_t>(address >> 8);
  buf[2] = 0xFF;
  buf[3] = 0xFF;
  buf[4] = lengthByte;
  buf[5] = command;
  if (payloadBytes > 0) std::memcpy(buf + 6, payload, static_cast<size_t>(payloadBytes));
  const std::uint16_t crc = Modbus::Crc16(buf, 6 + payloadBytes);
  buf[6 + payloadBytes] = static_cast<std::uint8_t>(crc & 0xFF);
  buf[7 + payloadBytes] = static_cast<std::uint8_t>(crc >> 8);
  return size;
}

int BuildBlockRequest(std::uint8_t* buf, int cap, std::uint16_t to, std::uint8_t command, std::uint32_t address,
                      std::uint32_t next, const std::uint8_t* data, int n) {
  if (n < 0 || n > 256 || (n > 0 && !data)) return 0;
  std::uint8_t payload[8 + 256];
  PutLe32(payload, address);
  int head = 4;
  // Only kProgram20 carries a second address, so its data starts at byte 8 of the payload instead
  // of 4.
  if (command == kProgram20) {
    PutLe32(payload + 4, next);
    head = 8;
  }
  if (n > 0) std::memcpy(payload + head, data, static_cast<size_t>(n));
  // The length byte is the data plus the address head plus one. For example, 128 bytes of data
  // with a 4-byte head give 133, which makes a 140-byte frame.
  return BuildRequest(buf, cap, to, static_cast<std::uint8_t>(n + head + 1), command, payload, head + n);
}

bool CrcAt(const std::uint8_t* rx, int n, int i, int len) {
  // The frame of len bytes and its two CRC bytes must lie fully inside n, so no read goes past the
  // buffer.
  if (!rx || i < 0 || len < 0 || i > n - len - 2) return false;
  const std::uint16_t crc = Modbus::Crc16(rx + i, len);
  return rx[i + len] == (crc & 0xFF) && rx[i + len + 1] == (crc >> 8);
}

bool EndsWithCrc(const std::uint8_t* rx, int n) { return n >= 3 && CrcAt(rx, n, 0, n - 2); }

namespace {

// A frame of `len` bytes before its CRC starts at i (all within n).
bool Fits(int n, int i, int len) { return i <= n - len - 2; }
bool BothFF(const std::uint8_t* p) { return p[0] == 0xFF && p[1] == 0xFF; }
bool EitherFF(const std::uint8_t* p) { return p[0] == 0xFF || p[1] == 0xFF; }

}  // namespace

int SoundFrameAt(const std::uint8_t* p, int available) {
  if (!p || available < 8 || p[4] == 0) return 0;
  if (!BothFF(p) && !BothFF(p + 2)) return 0;
  // For example, a value of 1 in byte 4 means an 8-byte frame, and the CRC covers its first 6
  // bytes.
  const int length = p[4] + 7;
  return CrcAt(p, available, 0, length - 2) ? length : 0;
}

int ReplyToRequestAt(const std::uint8_t* request, const std::uint8_t* p, int available) {
  const int length = request ? SoundFrameAt(p, available) : 0;
  if (length == 0 || !BothFF(p)) return 0;
  const int to = request[0] | request[1] << 8;
  // A request to kBroadcastId accepts a reply from any device. Otherwise the reply's id must equal
  // the request's address.
  if (to != kBroadcastId && (p[2] | p[3] << 8) != to) return 0;
  // The 0x80 bit marks an error answer to the same command. It still counts as the reply.
  return p[5] == request[5] || p[5] == (0x80 | request[5]) ? length : 0;
}

bool EndsInFrameCutShort(const std::uint8_t* rx, int n) {
  for (int i = 0; rx && i < n;) {
    if (const int whole = SoundFrameAt(rx + i, n - i)) {
      i += whole;
      continue;
    }
    // Checks that fewer than 6 bytes remain before reading byte i+4, so a header cut before its
    // length byte is also a frame cut short.
    if (rx[i] == 0xFF && (i + 1 == n || rx[i + 1] == 0xFF) && (n - i < 6 || n - i < rx[i + 4] + 7)) return true;
    ++i;
  }
  return false;
}

int FindEnterBootReply(const std::uint8_t* rx, int n, int id, int mode, bool& ok) {
  ok = false;
  for (int i = 0; rx && Fits(n, i, 6); ++i) {
    const std::uint8_t* p = rx + i;
    if (!(mode == 1 ? BothFF(p) : EitherFF(p))) continue;
    if ((p[2] | p[3] << 8) != id) continue;
    if (!CrcAt(rx, n, i, 6)) continue;
    // A frame that answers another request (a late answer to an earlier
    // step) is read past: only the mode's command or its error decides.
    const std::uint8_t command = mode == 1 ? kEnterMode1 : kEnterMode2;
    if ((p[5] & 0x7F) != command) continue;
    // The found index is returned even for an error reply. ok tells the caller whether the device
    // entered the mode.
    ok = p[4] == 1 && p[5] == command;
    return i;
  }
  return -1;
}

namespace {

// Compares only the low byte of the id. len is the length byte plus 5.
int FindAck(const std::uint8_t* rx, int n, int id, int len, int length, int command) {
  for (int i = 0; rx && Fits(n, i, len); ++i) {
    const std::uint8_t* p = rx + i;
    if (BothFF(p) && p[2] == id && p[4] == length && p[5] == command && CrcAt(rx, n, i, len)) return i;
  }
  return -1;
}

}  // namespace

int FindProcessorReply(const std::uint8_t* rx, int n, int id) { return FindAck(rx, n, id, 7, 2, kSelectProcessor); }
int FindBankReply(const std::uint8_t* rx, int n, int id) { return FindAck(rx, n, id, 11, 6, kSelectBank); }

int NextChecksumReply(const std::uint8_t* rx, int n, int id, int from) {
  // A negative from starts at 0. Passing the last hit plus one lets a caller walk through every
  // reply in turn.
  for (int i = from < 0 ? 0 : from; rx && Fits(n, i, 9); ++i) {
    const std::uint8_t* p = rx + i;
    if (EitherFF(p) && p[4] == 4 && p[2] == id && CrcAt(rx, n, i, 9)) return i;
  }
  return -1;
}

int FindDoneReply(const std::uint8_t* rx, int n, int id) {
  for (int i = 0; rx && Fits(n, i, 7); ++i) {
    const std::uint8_t* p = rx + i;
    if (EitherFF(p) && p[2] == id && p[4] == 2 && p[5] == kDone && CrcAt(rx, n, i, 7)) return i;
  }
  return -1;
}

int NextRetryRequest(const std::uint8_t* rx, int n, int from, const std::function<bool(int id)>& accept) {
  for (int i = from < 0 ? 0 : from; rx && Fits(n, i, 10); ++i) {
    const std::uint8_t* p = rx + i;
    if (!BothFF(p) || p[4] != 5 || (p[5] != kRetry90 && p[5] != kRetryA0)) continue;
    // A null accept takes a retry request from every device.
    if (accept && !accept(p[2])) continue;
    if (CrcAt(rx, n, i, 10)) return i;
  }
  return -1;
}

bool IsSwVersionReply(const std::uint8_t* rx, int n, int processor) {
  return rx && Fits(n, 0, 9) && BothFF(rx) && rx[4] == 4 && rx[5] == kReadSwVersion && rx[6] == processor &&
         CrcAt(rx, n, 0, 9);
}

bool IsReplyAtStart(const std::uint8_t* rx, int n, int id, int length, int command) {
  // Header, length, command and length - 1 payload bytes.
  return rx && length >= 1 && n >= 5 + length && BothFF(rx) && (rx[2] | rx[3] << 8) == id && rx[4] == length &&
         rx[5] == command;
}

}  // namespace boot
