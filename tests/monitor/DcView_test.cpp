/*
 * Exercises the DC view's two polling items against the device in t.sim. PollDC reads one 19-word
 * input block at 45056 and fills voltage, current and power for all six inputs plus the input
 * totals. PollStringCurr reads 24 string currents at 53776. Each test checks the exact RTU
 * request, the status text, how SignedValues, DcCurrentDiv and InverterPowerMul turn words into
 * label text, and that rejected replies or hidden panels leave labels untouched. The fixture shows
 * Group_GetDC1 before every test, because that panel gates PollDC.
 */
#include <gtest/gtest.h>

#include <vector>

#include "link/Modbus.h"
#include "monitor/DcView.h"
#include "platform/ValueLabel.h"
#include "support/PollFixture.h"

using polltest::Rtu;
using polltest::SetInputs;
using polltest::Text;

namespace {

// The DC block at 45056: total power, then voltage, current, power of
// inputs 1 to 6.
std::vector<uint16_t> DcBlock(uint16_t total, const std::vector<uint16_t>& currents, uint16_t power1) {
  // Word 0 is the total power; input n then takes words 3n-2, 3n-1 and 3n. So input 1 uses 1 to 3
  // and input 6 uses 16 to 18, which fills exactly 19 words. Voltage 3000 + n displays as 300.n V,
  // and power is 100 × n.
  std::vector<uint16_t> w(19, 0);
  w[0] = total;
  for (int n = 1; n <= 6; ++n) {
    w[3 * n - 2] = static_cast<uint16_t>(3000 + n);
    w[3 * n - 1] = currents[n - 1];
    w[3 * n] = static_cast<uint16_t>(100 * n);
  }
  // This runs after the loop so it overwrites the 100 the loop put in input 1's power word,
  // letting tests give input 1 a power of their own.
  w[3] = power1;
  return w;
}

struct DcView : polltest::ViewTest {
  void SetUp() override { t.ShowPanel("Group_GetDC1"); }
};

}  // namespace

TEST_F(DcView, FillsAllSixInputsAndTheInputTotals) {
  // Six currents of 1000 with the default divisor show 10.00 A each, and their sum 6000 shows
  // 60.00A. The total current is summed from the inputs, not read from a register.
  SetInputs(t.sim, 45056, DcBlock(2100, std::vector<uint16_t>(6, 1000), 100));
  ASSERT_EQ(PollDC(&w.Link, 0), 0);

  // Slave 1, function 4, start 0xAFFF = 45055 (one below register 45056), count 19: the whole
  // block in a single request.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 4, 0xAF, 0xFF, 0, 19})}));
  EXPECT_EQ(w.StatusText(2), "Dc1...");
  // Inputs 2 to 6 are refreshed although their own panels are hidden.
  for (int n = 1; n <= 6; ++n) {
    const QString i = QString::number(n);
    EXPECT_EQ(Text(w, "Label_Vdc" + i), QString("300.%1 V").arg(n)) << n;
    EXPECT_EQ(Text(w, "Label_Idc" + i), "10.00 A") << n;
    EXPECT_EQ(Text(w, "Label_Pdc" + i), QString("%1 W").arg(100 * n)) << n;
  }
  EXPECT_EQ(Text(w, "Label_TotalInputPower"), "2100W");
  EXPECT_EQ(Text(w, "Label_TotalInputCurrent"), "60.00A");
}

TEST_F(DcView, SignedWordsAndScaleFactors) {
  const struct {
    uint8_t signedValues;
    int dcDiv, powerMul;
    const char *i1, *i6, *total, *p1, *totalPower;
  } cases[] = {
      {1, 100, 1, "-0.01 A", "0.03 A", "-0.02A", "-100 W", "-2W"},
      {0, 100, 1, "655.35 A", "0.03 A", "2621.42A", "65436 W", "65534W"},
      {1, 1, 10, "-1 A", "3 A", "-2A", "-1000 W", "-20W"},
      {0, 10, 100, "6553.5 A", "0.3 A", "26214.2A", "6543600 W", "6553400W"},
  };
  // Currents: -1, -1, -1, -2, 0, 3 as signed words (sum -2).
  SetInputs(t.sim, 45056, DcBlock(0xFFFE, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE, 0, 3}, 0xFF9C));
  // The registers stay the same across cases; only the settings change. Case 2, unsigned with
  // divisor 100: 0xFFFF becomes 655.35 A, and the sum 3 × 65535 + 65534 + 0 + 3 = 262142 becomes
  // 2621.42A. Power 0xFF9C is 65436 × 1. Case 4 multiplies power by 100, giving 6543600 W. The
  // divisor sets the decimals: 100 gives two places, 10 gives one, 1 gives none.
  for (const auto& c : cases) {
    w.SignedValues = c.signedValues;
    w.DcCurrentDiv = c.dcDiv;
    w.InverterPowerMul[1] = c.powerMul;
    ASSERT_EQ(PollDC(&w.Link, 0), 0);
    EXPECT_EQ(Text(w, "Label_Idc1"), c.i1) << int(c.signedValues) << "/" << c.dcDiv;
    EXPECT_EQ(Text(w, "Label_Idc6"), c.i6);
    EXPECT_EQ(Text(w, "Label_TotalInputCurrent"), c.total);
    EXPECT_EQ(Text(w, "Label_Pdc1"), c.p1);
    EXPECT_EQ(Text(w, "Label_TotalInputPower"), c.totalPower);
  }
}

TEST_F(DcView, StringCurrentsInOrderAndNeverSigned) {
  t.ShowPanel("Group_StringCurr");
  w.SignedValues = 1;
  w.DcCurrentDiv = 10;
  std::vector<uint16_t> words(24);
  for (int k = 0; k < 24; ++k) words[k] = static_cast<uint16_t>(10 * (k + 1) + 1);
  // SignedValues is 1, yet 0xFFFF still shows as 6553.5 A, so string currents are read unsigned.
  // The other words, 10(k+1)+1, give 2.1 A for string 2 and 24.1 A for string 24.
  words[0] = 0xFFFF;
  SetInputs(t.sim, 53776, words);
  ASSERT_EQ(PollStringCurr(&w.Link, 0), 0);

  // 0xD20F = 53775, one below register 53776; the 24 words are read in one request.
  EXPECT_EQ(t.Frames(), (std::vector<QString>{Rtu({1, 4, 0xD2, 0x0F, 0, 24})}));
  EXPECT_EQ(w.StatusText(2), "CS...");
  EXPECT_EQ(Text(w, "Label_StringCurr1"), "6553.5 A");
  EXPECT_EQ(Text(w, "Label_StringCurr2"), "2.1 A");
  EXPECT_EQ(Text(w, "Label_StringCurr24"), "24.1 A");
  EXPECT_EQ(Text(w, "Label_StringCurr13_Caption"), "13: ");

  w.DcCurrentDiv = 1;
  ASSERT_EQ(PollStringCurr(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_StringCurr2"), "21 A");
}

TEST_F(DcView, UnusableRepliesLeaveEveryLabel) {
  t.ShowPanel("Group_StringCurr");
  SetInputs(t.sim, 45056, DcBlock(500, std::vector<uint16_t>(6, 200), 300));
  SetInputs(t.sim, 53776, std::vector<uint16_t>(24, 300));
  ASSERT_EQ(PollDC(&w.Link, 0), 0);
  ASSERT_EQ(PollStringCurr(&w.Link, 0), 0);
  SetInputs(t.sim, 45056, DcBlock(9, std::vector<uint16_t>(6, 9), 9));
  SetInputs(t.sim, 53776, std::vector<uint16_t>(24, 9));

  // Each poll sends one request, so the exception lands on the DC read and the short reply on the
  // string-current read. The labels keep the first poll's 500, 200 and 300 words, not the 9s now
  // held.
  t.sim.QueueFault(sim::ReplyFault::Exception(4));
  t.sim.QueueFault(sim::ReplyFault::Short());
  ASSERT_EQ(PollDC(&w.Link, 0), 0);
  ASSERT_EQ(PollStringCurr(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_TotalInputPower"), "500W");
  EXPECT_EQ(Text(w, "Label_Idc3"), "2.00 A");
  EXPECT_EQ(Text(w, "Label_TotalInputCurrent"), "12.00A");
  EXPECT_EQ(Text(w, "Label_StringCurr24"), "3.00 A");
}

TEST_F(DcView, GatesStopAndLinkFailure) {
  t.ShowPanel("Group_GetDC1", false);
  t.ShowPanel("Group_GetDC2");  // only the first input's panel gates the item
  EXPECT_EQ(PollDC(&w.Link, 0), 0);
  EXPECT_EQ(PollStringCurr(&w.Link, 0), 0);
  EXPECT_EQ(Text(w, "Label_Vdc2"), "??");
  EXPECT_TRUE(t.Frames().empty());
  polltest::ExpectGatesStopAndLinkFailure(t, {{PollDC, "Group_GetDC1"}, {PollStringCurr, "Group_StringCurr"}}, 3);
}
