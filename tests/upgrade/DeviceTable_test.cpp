// The device table against simulated bootloaders on the pty: modes, the five
// information requests, the device grid, the selection rules with the image's
// product-ID compatibility, and the software-version check after a run.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/SimBootloader.h"
#include "support/QtPrinters.h"
#include "support/UpgradeFixture.h"

namespace {

using sim::Bytes;
using upgtest::Request;
using Kind = upgtest::Recorder::Kind;

// Builds the hex text of the Modbus request each device gets after the mode query: the device ID,
// function 0x03, register 0x0321 and count 1, followed by its CRC from sim::WithCrc.
QString Modbus802(int id) { return sim::HexText(sim::WithCrc(Bytes({id, 0x03, 0x03, 0x21, 0x00, 0x01}))); }

// The image the devices are judged against: product ID 71870541, processor 2,
// hardware 1.05, software 2.23.
void SetImage(HexInfo& info, const QString& productId = QStringLiteral("0x0448A84D")) {
  // 0x0448A84D is 71870541 in decimal: 0x04<<24 + 0x48<<16 + 0xA8<<8 + 0x4D = 67108864 + 4718592 +
  // 43008 + 77.
  info.ProductId = productId;
  info.Processor = 2;
  info.HwVersionMajor = 1;
  info.HwVersionMinor = 5;
  info.SwVersionMajor = 2;
  info.SwVersionMinor = 23;
}

// A device that fits the image with older software.
void Fitting(sim::BootDevice& d) {
  d.serial = "SN12345678901234";
  d.model = "MODEL-ABCDEFGHIJ";
  // Index 2 is the image's processor (Info.Processor = 2), so these are the version slots the tool
  // reads and compares.
  d.hw[2] = {1, 5};
  d.sw[2] = {2, 10};
}

// QueryModes asks each device for its bootloader version with 0x16, then asks each one the Modbus
// question; its reply decides NormalMode.
TEST(DeviceTable, QueryModesReadsBootVersionAndModbusMode) {
  upgtest::SerialBench bench({1, 2});
  bench.sim.SetProductId(1, 71870541);
  bench.boot.Configure(1, [](sim::BootDevice& d) { d.bootVersion = 3; });
  // Device 2: no answer to 0x16 and its bootloader runs, so Modbus is silent.
  bench.boot.Configure(2, [](sim::BootDevice& d) {
    d.bootVersion = -1;
    d.normalMode = false;
  });
  upgradeTool& tool = bench.tool;
  tool.DevGrid.SetRowCount(4);
  tool.InitDevices();

  // The grid was set to four rows first, so the later check on RowCount shows that QueryModes cuts
  // it back to the header row.
  EXPECT_EQ(tool.QueryModes(), 0);

  // Device 2 gets 0x16 twice because its first request goes unanswered; device 1 answers at once
  // and is asked only once.
  EXPECT_EQ(bench.Frames(), QStringList({Request(1, 0x16), Request(2, 0x16), Request(2, 0x16), Modbus802(1),
                                         Modbus802(2)}));
  EXPECT_EQ(Request(1, 0x16).size(), 8 * 3 - 1);  // 8 bytes
  EXPECT_EQ(tool.BootVersion[1], 3);
  // With no valid 0x16 reply, the bootloader version falls back to 2.
  EXPECT_EQ(tool.BootVersion[2], 2);
  EXPECT_EQ(tool.NormalMode[1], 1);
  EXPECT_EQ(tool.NormalMode[2], 0);
  EXPECT_EQ(tool.DevGrid.RowCount(), 1);
  EXPECT_EQ(bench.views.progress, std::vector<int>({0}));
}

// A bootloader version is taken only from a reply whose CRC holds.
TEST(DeviceTable, BootVersionReplyWithoutItsCrcIsNotTaken) {
  upgtest::SerialBench bench({1});
  bench.boot.Configure(1, [](sim::BootDevice& d) { d.bootVersion = 3; });
  // Two bad-CRC faults cover both 0x16 tries seen in the test above, so no good reply ever
  // arrives.
  bench.sim.QueueFault(sim::ReplyFault::BadCrc());
  bench.sim.QueueFault(sim::ReplyFault::BadCrc());
  upgradeTool& tool = bench.tool;
  tool.InitDevices();
  EXPECT_EQ(tool.QueryModes(), 0);
  EXPECT_EQ(tool.BootVersion[1], 2);
}

TEST(DeviceTable, ReadDeviceInfoStoresRepliesAndErrorRepliesFixedValues) {
  upgtest::SerialBench bench({1, 2});
  bench.sim.SetProductId(1, 71870541);
  bench.sim.SetProductId(2, 71870541);
  bench.boot.Configure(1, Fitting);
  bench.boot.Configure(2, [](sim::BootDevice& d) {
    // Every one of the five information commands gets an error reply, so device 2 takes the fixed
    // values checked below and still counts as read.
    for (int command : {0x00, 0x01, 0x02, 0x03, 0x04}) d.errorReply[command] = 1;
  });
  upgradeTool& tool = bench.tool;
  SetImage(tool.Info);
  tool.InitDevices();

  EXPECT_EQ(tool.ReadDeviceInfo(), 0);

  QStringList expected;
  for (int id : {1, 2})
    expected << Request(id, 0x00) << Request(id, 0x01) << Request(id, 0x02) << Request(id, 0x03, Bytes({2}))
             << Request(id, 0x04, Bytes({2}));
  EXPECT_EQ(bench.Frames(), expected);
  EXPECT_EQ(bench.views.Steps(), QStringList({"ID1: Getting Information", "ID2: Getting Information"}));

  EXPECT_EQ(tool.DevicePid[1], 71870541);
  EXPECT_STREQ(tool.SerialNumber[1], "SN12345678901234");
  EXPECT_STREQ(tool.ModelName[1], "MODEL-ABCD");  // the first 10 of 16
  // Value() is Major * 100 + Minor, so hardware 1.05 gives 105 and software 2.10 gives 210.
  EXPECT_EQ(tool.HwVersion[1][2].Value(), 105);
  EXPECT_EQ(tool.SwVersion[1][2].Value(), 210);
  EXPECT_EQ(tool.InfoRead[1], 1);

  EXPECT_EQ(tool.DevicePid[2], 0);
  EXPECT_STREQ(tool.SerialNumber[2], "xxxxxxxxxxxxxxxx");
  EXPECT_STREQ(tool.ModelName[2], "xxxxxxxxxx");
  EXPECT_EQ(tool.HwVersion[2][2].Major, 120);
  EXPECT_EQ(tool.HwVersion[2][2].Minor, 120);
  EXPECT_EQ(tool.SwVersion[2][2].Value(), 0);
  EXPECT_EQ(tool.InfoRead[2], 1);
}

// A second load must not live on the first one's information: a device that
// stops answering halfway is neither selected nor selectable, and the device
// after it, which is not read at all, keeps nothing from the first load.
TEST(DeviceTable, DeviceNotReadInThisLoadIsNeverSelected) {
  upgtest::SerialBench bench({1, 2});
  for (int id : {1, 2}) {
    bench.sim.SetProductId(id, 71870541);
    bench.boot.Configure(id, Fitting);
  }
  upgradeTool& tool = bench.tool;
  SetImage(tool.Info);
  tool.InitDevices();
  ASSERT_EQ(tool.ReadDeviceInfo(), 0);
  tool.ShowDeviceGrid();
  tool.SelectDevices();
  ASSERT_EQ(tool.Selected[1], 1);
  ASSERT_EQ(tool.Selected[2], 1);

  // Device 1 leaves its software version unanswered through every try.
  bench.boot.Configure(1, [](sim::BootDevice& d) { d.silent[0x04] = 5; });
  // InitDevices wipes the first load's PID, versions, strings, InfoRead and Selected for every ID,
  // as the loop below checks.
  tool.InitDevices();
  for (int id : {1, 2}) {
    EXPECT_EQ(tool.DevicePid[id], 0);
    EXPECT_EQ(tool.HwVersion[id][2].Value(), 0);
    EXPECT_STREQ(tool.SerialNumber[id], "");
    EXPECT_STREQ(tool.ModelName[id], "");
    EXPECT_EQ(tool.InfoRead[id], 0);
    EXPECT_EQ(tool.Selected[id], 0);
  }
  bench.sim.ClearFrames();
  EXPECT_EQ(tool.ReadDeviceInfo(), 1);
  // Four single requests (0x00 to 0x03) plus five tries of 0x04, and then ReadDeviceInfo stops
  // with 1 before it reaches device 2.
  EXPECT_EQ(bench.Frames().size(), 4 + 5);  // device 2 is not asked

  tool.ShowDeviceGrid();
  tool.SelectDevices();
  EXPECT_EQ(tool.InfoRead[1], 0);
  EXPECT_EQ(tool.Selected[1], 0);  // its version reads 0.00, which would select it
  EXPECT_EQ(tool.Selected[2], 0);
  EXPECT_EQ(tool.DevicePid[2], 0);
  // Toggling must also refuse a device whose information was not read in this load.
  tool.ToggleDevice(tool.GridRow[1]);
  tool.ToggleDevice(tool.GridRow[2]);
  EXPECT_EQ(tool.Selected[1], 0);
  EXPECT_EQ(tool.Selected[2], 0);
}

TEST(DeviceTable, GridShowsHeadersAndOneRowPerPresentDevice) {
  upgtest::Recorder views;
  upgradeTool tool;
  tool.Views = &views;
  SetImage(tool.Info);
  tool.ShowDeviceGrid();
  EXPECT_EQ(tool.DevGrid.RowCount(), 2);  // no device: only what the grid had

  // Devices 3 and 7 are set by hand, with no bench, to check only the formatting of the rows.
  for (int id : {3, 7}) tool.DeviceId[id] = static_cast<std::uint8_t>(id);
  tool.NormalMode[3] = 1;
  tool.BootVersion[3] = 3;
  // The bootloader version is shown as two hex digits after "V": 3 becomes "V03" and 0x1A becomes
  // "V1A".
  tool.BootVersion[7] = 0x1A;
  std::strcpy(tool.ModelName[3], "MODEL-ABCD");
  std::strcpy(tool.SerialNumber[3], "SN12345678901234");
  tool.DevicePid[3] = 71870541;
  // A negative product ID is printed as it is ("-5"), and device 7's unset hardware version shows
  // as "0.00".
  tool.DevicePid[7] = -5;
  tool.HwVersion[3][2] = {1, 5};
  tool.SwVersion[3][2] = {2, 23};
  // The minor version is padded to two digits, so {10, 7} shows as "10.07".
  tool.SwVersion[7][2] = {10, 7};
  tool.DevGrid.SetRowCount(1);
  tool.ShowDeviceGrid();

  const auto row = [&](int r) {
    QStringList cells;
    for (int c = 0; c < DeviceGrid::kColumns; ++c) cells << tool.DevGrid.Cell(c, r);
    return cells;
  };
  EXPECT_EQ(row(0), QStringList({"", "", "ID", "", "Mode", "Model Name", "Serial Number", "Product ID", "Boot SW",
                                 "HW", "SW"}));
  std::vector<int> widths;
  for (int c = 0; c < DeviceGrid::kColumns; ++c) widths.push_back(tool.DevGrid.ColumnWidth(c));
  EXPECT_EQ(widths, std::vector<int>({30, 30, 30, 30, 50, 90, 105, 70, 45, 40, 40}));
  EXPECT_EQ(row(1), QStringList({"1", "", " 3", "", "Normal", "MODEL-ABCD", "SN12345678901234", "71870541", "V03",
                                 "1.05", "2.23"}));
  EXPECT_EQ(row(2), QStringList({"2", "", " 7", "", "Boot", "", "", "-5", "V1A", "0.00", "10.07"}));
  // ShowDeviceGrid sizes the grid to the header plus one row per present device, whatever row
  // count was set before.
  EXPECT_EQ(tool.DevGrid.RowCount(), 3);
  EXPECT_EQ(tool.GridRow[3], 1);
  EXPECT_EQ(tool.GridRow[7], 2);
  // An ID with no device keeps GridRow 0, the header row.
  EXPECT_EQ(tool.GridRow[5], 0);
}

// One selection scenario: the device's PID, versions and mode before SelectDevices, then the
// expected Selected flag, the expected NormalMode after the call, and the one red log line if any.
struct SelectCase {
  const char* name;
  const char* imagePid;
  std::int32_t devicePid;
  VersionPair hw, sw;
  int normalMode;
  // normalAfter differs from normalMode only in NoSoftwareGoesToBootMode: software 0.00 selects
  // the device and sets NormalMode to 0.
  int selected, normalAfter;
  const char* redLine;  // nullptr: none
};

// Image hardware 1.05, software 2.23, product ID 71870541 unless named.
const SelectCase kSelectCases[] = {
    {"OlderSoftware", nullptr, 71870541, {1, 5}, {2, 10}, 1, 1, 1, nullptr},
    {"SameSoftware", nullptr, 71870541, {1, 5}, {2, 23}, 1, 0, 1, nullptr},
    {"NewerSoftwareInBootMode", nullptr, 71870541, {1, 5}, {3, 0}, 0, 1, 0, nullptr},
    {"NoSoftwareGoesToBootMode", nullptr, 71870541, {1, 5}, {0, 0}, 1, 1, 0, nullptr},
    {"Major255Never", nullptr, 71870541, {1, 5}, {255, 0}, 0, 0, 0, nullptr},
    {"CompatibleDevice71847260", nullptr, 71847260, {1, 5}, {2, 10}, 1, 1, 1, nullptr},
    {"CompatibleDevice71812748", nullptr, 71812748, {1, 5}, {2, 10}, 1, 1, 1, nullptr},
    {"IncompatibleDevice71868133", nullptr, 71868133, {1, 5}, {2, 10}, 1, 0, 1, "ID1: PID No Match "},
    {"IncompatibleInBootMode", nullptr, 71868133, {1, 5}, {2, 10}, 0, 0, 0, "ID1: PID No Match "},
    {"LastRowLastDevice", "0x0448BB4A", 71813026, {1, 5}, {2, 10}, 1, 1, 1, nullptr},  // image 71875402
    // Image 71812748 on a device that reports 71870586: the table goes one way.
    {"TableIsOneWay", "0x0447C68C", 71870586, {1, 5}, {2, 10}, 1, 0, 1, "ID1: PID No Match "},
    {"HwMajor", nullptr, 71870541, {2, 5}, {2, 10}, 1, 0, 1, "ID1: HW Version No Match"},
    {"HwMinorTwoSpaces", nullptr, 71870541, {1, 6}, {2, 10}, 1, 0, 1, "ID1: HW Version  No Match"},
};

// Named, not dumped byte by byte, in the test list.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class Selection : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Selection, FollowsVersionsModeAndCompatibility) {
  const SelectCase& c = GetParam();
  upgtest::Recorder views;
  upgradeTool tool;
  tool.Views = &views;
  // A null imagePid keeps the default image PID, 71870541.
  SetImage(tool.Info, c.imagePid ? QString::fromLatin1(c.imagePid) : QStringLiteral("0x0448A84D"));
  tool.DeviceId[1] = 1;
  // InfoRead is set by hand because SelectDevices never selects a device that was not read.
  tool.InfoRead[1] = 1;
  tool.DevicePid[1] = c.devicePid;
  tool.HwVersion[1][2] = c.hw;
  tool.SwVersion[1][2] = c.sw;
  tool.NormalMode[1] = c.normalMode;

  EXPECT_EQ(tool.SelectDevices(), 0);

  EXPECT_EQ(tool.Selected[1], c.selected);
  EXPECT_EQ(tool.NormalMode[1], c.normalAfter);
  // The red text must match exactly; the minor hardware mismatch writes "HW Version  No Match"
  // with two spaces.
  EXPECT_EQ(views.Texts(Kind::Red), c.redLine ? QStringList({c.redLine}) : QStringList());
  // Selection writes nothing to the normal log kind, whatever the case.
  EXPECT_TRUE(views.Texts(Kind::Normal).isEmpty());
}

// The case name becomes the test name, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, Selection, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceTable, ToggleFlipsTheRowsDeviceButNeverMajor255) {
  upgradeTool tool;
  SetImage(tool.Info);
  // ShowDeviceGrid gives rows in ID order, so device 4 lands on row 1 and device 9 on row 2.
  for (int id : {4, 9}) {
    tool.DeviceId[id] = static_cast<std::uint8_t>(id);
    tool.InfoRead[id] = 1;
  }
  tool.SwVersion[9][2] = {255, 0};
  tool.ShowDeviceGrid();

  tool.ToggleDevice(1);
  EXPECT_EQ(tool.Selected[4], 1);
  tool.ToggleDevice(1);
  EXPECT_EQ(tool.Selected[4], 0);
  tool.ToggleDevice(2);
  // Device 9 has software major 255, and toggling never selects it.
  EXPECT_EQ(tool.Selected[9], 0);
  tool.ToggleDevice(0);  // the header row names no device (nor every unshown one)
  // The check runs over every ID from 1 to kLastId, so the header-row toggle cannot have set any
  // device, shown or not.
  for (int id = 1; id <= upgradeTool::kLastId; ++id) EXPECT_EQ(tool.Selected[id], 0) << id;
}

// A processor index from the descriptor outside the version tables reads and
// selects nothing; an ID outside the table is no device.
TEST(DeviceTable, ProcessorAndIdOutsideTheTablesAreRefused) {
  upgtest::SerialBench bench({1});
  upgradeTool& tool = bench.tool;
  SetImage(tool.Info);
  tool.InitDevices();
  // Processors 10, -1 and 255 all fall outside the version tables, and each is refused before a
  // frame is sent (see the final check).
  for (int p : {10, -1, 255}) {
    tool.Info.Processor = p;
    EXPECT_EQ(tool.ReadDeviceInfo(), 1);
    // InfoRead is forced to 1 so that SelectDevices fails on the processor check alone.
    tool.InfoRead[1] = 1;
    tool.SelectDevices();
    EXPECT_EQ(tool.Selected[1], 0);
    tool.ShowDeviceGrid();
    tool.ToggleDevice(1);
    EXPECT_EQ(tool.Selected[1], 0);
    EXPECT_EQ(tool.CheckDevice(tool.Info, 1), 1);
  }
  // kProcessorCount is one past the last valid processor index, so it is refused too.
  EXPECT_EQ(tool.CheckSoftwareVersion(1, 223, kProcessorCount), 1);
  SetImage(tool.Info);
  EXPECT_EQ(tool.CheckDevice(tool.Info, 0), 1);
  // IDs 0 and 254 both lie outside the device table.
  EXPECT_EQ(tool.CheckDevice(tool.Info, 254), 1);
  EXPECT_TRUE(bench.Frames().isEmpty());
}

class SoftwareVersionSpeed : public ::testing::TestWithParam<int> {};

TEST_P(SoftwareVersionSpeed, AcceptedAtEachBaudRateInTurn) {
  const int index = GetParam();
  upgtest::SerialBench bench({1}, 3);
  // Parameters 0 to 3 set the device to 4800, 9600, 19200 or 38400 bit/s.
  bench.sim.SetSlaveBaud(1, 4800 << index);
  bench.boot.Configure(1, [](sim::BootDevice& d) { d.sw[2] = {2, 23}; });
  upgradeTool& tool = bench.tool;

  // The check asks 0x04 for processor 2 and compares the reply's Major * 100 + Minor with 223; 0
  // means it matched.
  EXPECT_EQ(tool.CheckSoftwareVersion(1, 223, 2), 0);

  QStringList expected;
  // One request per baud rate tried, up to and including the device's own: index 2 gives three
  // frames.
  for (int t = 0; t <= index; ++t) expected << Request(1, 0x04, Bytes({2}));
  EXPECT_EQ(bench.Frames(), expected);
  // The 0x04 request is 9 bytes: 26 characters of "XX " text, without the last space.
  EXPECT_EQ(Request(1, 0x04, Bytes({2})).size(), 9 * 3 - 1);
  EXPECT_EQ(bench.sim.LineBaud(), 4800 << index);
  EXPECT_EQ(tool.SwVersion[1][2].Value(), 223);
  const QString reply = sim::HexText(sim::BootReply(1, 0x04, Bytes({2, 23, 2})));
  // The last log line is the receive dump: three spaces, "Rx: ", the reply's hex text and a
  // trailing space.
  EXPECT_EQ(bench.views.Texts().last(), QStringLiteral("   Rx: ") + reply + QLatin1Char(' '));
  EXPECT_TRUE(bench.views.Texts(Kind::Red).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bauds, SoftwareVersionSpeed, ::testing::Values(0, 1, 2, 3));

// The right version with a wrong CRC is no reply.
TEST(DeviceTable, SoftwareVersionWithoutValidCrcFailsAfterTwentyTries) {
  upgtest::SerialBench bench({1});
  bench.boot.Configure(1, [](sim::BootDevice& d) { d.sw[2] = {2, 23}; });
  // Every reply has a bad CRC, so no try is ever accepted.
  bench.sim.SetStandingFault(sim::ReplyFault::BadCrc());
  upgradeTool& tool = bench.tool;

  EXPECT_EQ(tool.CheckSoftwareVersion(1, 223, 2), 1);

  // Twenty tries in all before CheckSoftwareVersion gives up and returns 1.
  EXPECT_EQ(bench.Frames().size(), 20);
  EXPECT_EQ(bench.views.Texts(Kind::Red), QStringList({"   ID1: Check SV Error"}));
  EXPECT_EQ(bench.views.Texts(Kind::Normal).size(), 20);  // one receive dump per try
  // The line is left at the baud rate of the last try, 38400, the highest rate in the sequence.
  EXPECT_EQ(bench.sim.LineBaud(), 38400);                 // the last index tried stays
  // No reply was accepted, so the stored software version stays 0.
  EXPECT_EQ(tool.SwVersion[1][2].Value(), 0);
}

}  // namespace
