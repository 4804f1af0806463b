// The serial link's reply checks over arbitrary bytes received for a
// request the input chooses: the length the exchange gathers up to, judged
// from the first bytes, the CRC and shape checks, and the search for the
// reply behind other devices' frames.
#include <algorithm>
#include <vector>

#include "FuzzRule.h"
#include "LinkFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  // Three bytes choose the request; the rest is what came in, as much as the
  // exchange gathers at most.
  if (size < 3 || size - 3 > size_t(Tcomm::kRxLimit - 1)) return 0;
  static Modbus link;
  fuzz::BuildRequest(link, data);
  const std::vector<std::uint8_t> rx(data + 3, data + size);
  // Judged from a buffer of exactly the bytes in so far, so that a look past
  // them is caught.
  for (size_t k = 0; k <= std::min<size_t>(rx.size(), 8); ++k) {
    const std::vector<std::uint8_t> head(rx.begin(), rx.begin() + std::ptrdiff_t(k));
    if (link.ExpectedReplyLength(head.data(), int(k)) < 1) RequireRules("no length to gather to");
  }
  std::copy(rx.begin(), rx.end(), link.Reply);
  link.RxLength = int(rx.size());
  link.ReplyValid = link.ValidateReply() ? 1 : 0;
  RequireRules(fuzz::BrokenReplyCheck(link));
  if (link.TxFraming != Modbus::Framing::Rtu) return 0;

  // The serial exchange looks for the reply behind whatever came first: what
  // it finds keeps the rules, and a sound reply (here the exception to the
  // request, from its address) placed behind the bytes is found, there or at
  // an earlier reply.
  const Modbus::FrameStart replyAt = [](const std::uint8_t* p, int available) {
    return link.ReplyToRequestAt(p, available);
  };
  std::vector<std::uint8_t> heard = rx;
  const std::uint8_t refusal[3] = {link.Port.TxBuf[0], std::uint8_t(link.Port.TxBuf[1] | 0x80), 0x02};
  const std::uint16_t crc = fuzz::BitwiseCrc(refusal, 3, 0xFFFF);
  heard.insert(heard.end(), {refusal[0], refusal[1], refusal[2], std::uint8_t(crc & 0xFF), std::uint8_t(crc >> 8)});
  int length = 0;
  const int at = Modbus::FindSoundFrame(heard.data(), int(heard.size()), 0, replyAt, &length);
  if (at < 0 || at > int(rx.size())) RequireRules("a reply behind other bytes was not found");
  std::copy(heard.begin() + at, heard.begin() + at + length, link.Reply);
  link.RxLength = length;
  link.ReplyValid = 1;
  RequireRules(fuzz::BrokenReplyCheck(link));
  RequireRules(fuzz::ForeignReplyTaken(link));
  return 0;
}
