// Spinners with their buddy fields, track bars, scroll bars and progress bars: ranges, positions,
// what the person's actions tell the parent, and that the program's settings tell nothing.
#include "controls_test_util.h"

using namespace ctltest;

namespace {

// The fixture adds nothing to ControlTest, so each test starts with an empty recorder and builds
// its own dialog with Make.
class Ranges : public ControlTest {};

// UDS_SETBUDDYINT makes the spinner write its position into the buddy as text. UDS_AUTOBUDDY takes
// the control created just before it as the buddy. UDS_ARROWKEYS lets the buddy's Up and Down keys
// work the spinner, and UDS_NOTHOUSANDS keeps the digits unseparated.
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;

TEST_F(Ranges, SpinnerPositionFollowsItsRangeAndItsBuddyShowsIt) {
    // The spinner is listed after the field, so UDS_AUTOBUDDY picks the field as its buddy.
    Make({{1110, "Edit", ES_NUMBER | WS_TABSTOP | WS_BORDER, "", 10, 10, 60, 22},
          {1294, "msctls_updown32", kSpin, "", 70, 10, 16, 22}});
    HWND edit = Item(1110);
    HWND spin = Item(1294);
    ASSERT_TRUE(spin);
    // The buddy is the control before it; aligned right, the spinner sits inside the field's old
    // width and the field gives up the spinner's width.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
    RECT e{};
    RECT s{};
    GetWindowRect(edit, &e);
    GetWindowRect(spin, &s);
    // Worked numbers: the field spanned x 10 to 70 and the spinner is 16 wide, so the field
    // shrinks to 44 and the spinner starts at its new right edge.
    EXPECT_EQ(e.right - e.left, 44);
    EXPECT_EQ(s.left, e.right);
    EXPECT_EQ(s.bottom - s.top, 22);

    // Until set, the range runs from 100 down to 0.
    EXPECT_EQ(SendMessageW(spin, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
    // The 16-bit form packs the maximum in the low word and the minimum in the high word.
    // MAKELPARAM(999, 1) therefore means 1 up to 999, which is also why the default MAKELONG(0,
    // 100) runs downward.
    SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(999, 1));
    int low = 0;
    int high = 0;
    // UDM_GETRANGE32 writes the low end through wParam and the high end through lParam, whatever
    // order the range was set in.
    SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 999);
    // The 16-bit UDM_SETPOS takes the position in the low word of lParam, and the buddy text
    // changes at once.
    SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(12, 0));
    EXPECT_EQ(TextOf(edit), u"12");
    EXPECT_EQ(SendMessageW(spin, UDM_SETPOS32, 0, 5000), 12);  // the previous position
    EXPECT_EQ(TextOf(edit), u"999");                           // kept within the range
    // UDM_GETPOS gives the position in the low word and an error flag in the high word.
    EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 999);

    // The position is read back from the buddy; a text that is no number in the range is an error.
    SetWindowTextW(edit, u"25");
    // A readable "25" within 1..999 yields position 25 in the low word and 0, meaning no error, in
    // the high word.
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), MAKELONG(25, 0));
    SetWindowTextW(edit, u"abc");
    EXPECT_NE(HIWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0);
    BOOL failed = FALSE;
    // The 32-bit read keeps the last good position, 25, and reports the failure through the BOOL
    // that lParam points at.
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed)), 25);
    EXPECT_TRUE(failed);
    // Only the spinner's own notifications are checked. Setting the text can make the field send
    // WM_COMMAND, but nothing the program set produced WM_NOTIFY or WM_VSCROLL.
    EXPECT_TRUE(Notes(WM_NOTIFY).empty());
    EXPECT_TRUE(Notes(WM_VSCROLL).empty());
}

TEST_F(Ranges, ThousandsAreSeparatedUnlessTheStyleSaysNo) {
    Make({{10, "Edit", 0, "", 10, 10, 80, 22},
          {11, "msctls_updown32", UDS_SETBUDDYINT | UDS_AUTOBUDDY, "", 90, 10, 16, 22},
          {12, "Edit", 0, "", 10, 40, 80, 22},
          {13, "msctls_updown32", UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_NOTHOUSANDS, "", 90, 40, 16, 22}});
    for (int spin : {11, 13}) {
        // The range is set through the 32-bit message, which takes the minimum in wParam and the
        // maximum in lParam. A maximum of 100000 would not fit the 16-bit form.
        SendMessageW(Item(spin), UDM_SETRANGE32, 0, 100000);
        SendMessageW(Item(spin), UDM_SETPOS32, 0, 12345);
    }
    // Without UDS_NOTHOUSANDS the buddy shows the grouping separator.
    EXPECT_EQ(TextOf(Item(10)), u"12,345");
    EXPECT_EQ(TextOf(Item(12)), u"12345");
    // Reading back parses through the separator: "12,345" gives 12345.
    EXPECT_EQ(SendMessageW(Item(11), UDM_GETPOS32, 0, 0), 12345);
}

TEST_F(Ranges, ArrowClicksAskTheParentThenMoveThenTellIt) {
    Make({{1221, "Edit", WS_TABSTOP, "", 10, 10, 60, 22},
          {1222, "msctls_updown32", kSpin, "", 70, 10, 16, 22}});
    HWND edit = Item(1221);
    HWND spin = Item(1222);
    SendMessageW(spin, UDM_SETRANGE32, 1, 60);
    SendMessageW(spin, UDM_SETPOS32, 0, 59);
    // This drops what setting the range and position wrote to the field, so only the clicks'
    // messages are compared.
    Rec().notes.clear();

    // SB_LINEUP stands for a click on the up arrow and raises the position by one, from 59 to 60.
    ASSERT_TRUE(tlx::ui::Scroll(spin, SB_LINEUP, 0));
    EXPECT_EQ(TextOf(edit), u"60");
    ASSERT_TRUE(tlx::ui::Scroll(spin, SB_LINEUP, 0));  // at the top: no wrap, still told
    EXPECT_EQ(TextOf(edit), u"60");
    // Each click first sends UDN_DELTAPOS with the old position and a delta of +1, then WM_VSCROLL
    // SB_THUMBPOSITION with the new position, then SB_ENDSCROLL. The second click, already at 60,
    // still sends all three.
    std::vector<Note> expected{Note{WM_NOTIFY, 1222, static_cast<int>(UDN_DELTAPOS), 59, 0, 0, 1},
                               VScroll(1222, SB_THUMBPOSITION, 60), VScroll(1222, SB_ENDSCROLL),
                               Note{WM_NOTIFY, 1222, static_cast<int>(UDN_DELTAPOS), 60, 0, 0, 1},
                               VScroll(1222, SB_THUMBPOSITION, 60), VScroll(1222, SB_ENDSCROLL)};
    std::vector<Note> seen;
    // The buddy's EN_CHANGE and other WM_COMMAND notes come from the text being rewritten, so they
    // are left out before comparing.
    for (const auto& n : Notes())
        if (n.msg != WM_COMMAND) seen.push_back(n);
    EXPECT_EQ(seen, expected);

    // What the person typed counts: 7 typed, the down arrow gives 6.
    SetWindowTextW(edit, u"7");
    Rec().notes.clear();
    ASSERT_TRUE(tlx::ui::Scroll(spin, SB_LINEDOWN, 0));
    EXPECT_EQ(TextOf(edit), u"6");
    ASSERT_FALSE(Notes(WM_NOTIFY).empty());
    // iPos is the 7 read from the buddy, not the 60 the spinner last set.
    EXPECT_EQ(Notes(WM_NOTIFY).front().pos, 7);
    EXPECT_EQ(Notes(WM_NOTIFY).front().delta, -1);

    // The parent may refuse the step; the scroll message still comes, with the old position.
    Rec().notes.clear();
    // RecordingProc puts this answer into DWLP_MSGRESULT. A nonzero result to UDN_DELTAPOS refuses
    // the step.
    Rec().answer = [](const NMHDR* h) -> LRESULT { return h->code == UDN_DELTAPOS ? 1 : 0; };
    ASSERT_TRUE(tlx::ui::Scroll(spin, SB_LINEDOWN, 0));
    EXPECT_EQ(TextOf(edit), u"6");
    // Refused, the step leaves the position at 6, and SB_THUMBPOSITION reports that unchanged 6.
    EXPECT_EQ(Notes(WM_VSCROLL).front(), VScroll(1222, SB_THUMBPOSITION, 6));
    // Resetting the answer lets the key step below go through.
    Rec().answer = nullptr;

    // With the arrow keys style the buddy's Up and Down keys work the spinner.
    ASSERT_TRUE(tlx::ui::Key(edit, VK_UP));
    EXPECT_EQ(TextOf(edit), u"7");
    EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 7);
    // The helper refuses SB_THUMBPOSITION on a spinner, which has arrows and no thumb to drag.
    EXPECT_FALSE(tlx::ui::Scroll(spin, SB_THUMBPOSITION, 3));
}

// With UDS_WRAP over 0..255, going up from 255 gives 0, and going down from 0 gives 255.
TEST_F(Ranges, WrappingSpinnerGoesRoundAtItsEnds) {
    Make({{20, "Edit", 0, "", 10, 10, 60, 22}, {21, "msctls_updown32", kSpin | UDS_WRAP, "", 70, 10, 16, 22}});
    SendMessageW(Item(21), UDM_SETRANGE32, 0, 255);
    SendMessageW(Item(21), UDM_SETPOS32, 0, 255);
    ASSERT_TRUE(tlx::ui::Scroll(Item(21), SB_LINEUP, 0));
    EXPECT_EQ(SendMessageW(Item(21), UDM_GETPOS32, 0, 0), 0);
    ASSERT_TRUE(tlx::ui::Scroll(Item(21), SB_LINEDOWN, 0));
    EXPECT_EQ(SendMessageW(Item(21), UDM_GETPOS32, 0, 0), 255);
}

TEST_F(Ranges, TrackBarMovesByLinesPagesAndTheThumb) {
    Make({{1225, "msctls_trackbar32", TBS_AUTOTICKS | WS_TABSTOP, "", 10, 10, 200, 30}});
    HWND tb = Item(1225);
    // The defaults before any setting are a maximum of 100 and a page of 20.
    EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPAGESIZE, 0, 0), 20);
    SendMessageW(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessageW(tb, TBM_SETPAGESIZE, 0, 5);
    SendMessageW(tb, TBM_SETTICFREQ, 10, 0);
    // 150 lies past the maximum, so the position is clamped to 100.
    SendMessageW(tb, TBM_SETPOS, TRUE, 150);
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 100);
    SendMessageW(tb, TBM_SETPOS, TRUE, 50);
    // With TBS_AUTOTICKS and a tick every 10 over 0..100, the tics sit at 0, 10, and so on up to
    // 100, which makes 11.
    EXPECT_EQ(SendMessageW(tb, TBM_GETNUMTICS, 0, 0), 11);
    // FALSE only skips the redraw; the selection 20..80 is stored either way.
    SendMessageW(tb, TBM_SETSEL, FALSE, MAKELPARAM(20, 80));
    EXPECT_EQ(SendMessageW(tb, TBM_GETSELSTART, 0, 0), 20);
    EXPECT_EQ(SendMessageW(tb, TBM_GETSELEND, 0, 0), 80);
    EXPECT_TRUE(Notes().empty());

    // Each case holds the action code, the position passed to Scroll, and the position expected
    // afterward.
    struct Case {
        int code;
        int pos;
        int expected;
    } cases[] = {
        {TB_LINEDOWN, 0, 51}, {TB_LINEUP, 0, 50}, {TB_PAGEDOWN, 0, 55}, {TB_PAGEUP, 0, 50},
        {TB_THUMBPOSITION, 73, 73}, {TB_THUMBPOSITION, 300, 100}, {TB_TOP, 0, 0}, {TB_BOTTOM, 0, 100},
    };
    // The cases run in sequence from 50. A line down gives 51 and a line up 50. With the page set
    // to 5, a page down gives 55 and a page up 50. The thumb goes to 73, and 300 is clamped to
    // 100. Top gives 0, and bottom gives 100.
    for (const auto& c : cases) {
        Rec().notes.clear();
        ASSERT_TRUE(tlx::ui::Scroll(tb, c.code, c.pos));
        EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), c.expected) << c.code;
        // Only thumb notes carry a position; the recorder reads the high word as 0 for the rest.
        const int shown = (c.code == TB_THUMBPOSITION) ? c.expected : 0;
        // The track bar tells its parent of each finished action twice: the code, then
        // TB_ENDTRACK.
        EXPECT_EQ(Notes(WM_HSCROLL), (std::vector<Note>{HScroll(1225, c.code, shown), HScroll(1225, TB_ENDTRACK)}))
            << c.code;
    }
    // Dragging: the thumb tracks without an end until it is let go.
    Rec().notes.clear();
    // TB_THUMBTRACK also moves the position to 12, which the key step below counts from.
    ASSERT_TRUE(tlx::ui::Scroll(tb, TB_THUMBTRACK, 12));
    EXPECT_EQ(Notes(WM_HSCROLL), (std::vector<Note>{HScroll(1225, TB_THUMBTRACK, 12)}));
    // Keys move it too.
    Rec().notes.clear();
    // VK_RIGHT acts as a line down: 12 becomes 13, told as TB_LINEDOWN.
    ASSERT_TRUE(tlx::ui::Key(tb, VK_RIGHT));
    EXPECT_EQ(SendMessageW(tb, TBM_GETPOS, 0, 0), 13);
    EXPECT_EQ(Notes(WM_HSCROLL).front(), HScroll(1225, TB_LINEDOWN));
}

TEST_F(Ranges, ScrollBarTellsTheParentAndMovesOnlyWhenSet) {
    Make({{1711, "ScrollBar", SBS_HORZ, "", 10, 10, 150, 17}});
    HWND sb = Item(1711);
    // The initializer fills cbSize, fMask, nMin 0, nMax 100, nPage 11, nPos 95 and nTrackPos 0.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 11, 95, 0};
    EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &info, TRUE), 90);  // the page keeps it 10 short of the end
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), 90);
    // SetScrollPos returns the previous position, the clamped 90.
    EXPECT_EQ(SetScrollPos(sb, SB_CTL, 40, TRUE), 90);
    EXPECT_EQ(SendMessageW(sb, SBM_GETPOS, 0, 0), 40);
    // Setting the range returns the position, 40, which the new range 0..100 keeps.
    EXPECT_EQ(SendMessageW(sb, SBM_SETRANGE, 0, 100), 40);
    SCROLLINFO got{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(sb, SB_CTL, &got));
    EXPECT_EQ(got.nMax, 100);
    // Setting the range leaves the page of 11 as it was.
    EXPECT_EQ(got.nPage, 11u);
    EXPECT_EQ(got.nPos, 40);
    int low = -1;
    int high = -1;
    EXPECT_TRUE(GetScrollRange(sb, SB_CTL, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    EXPECT_TRUE(Notes().empty());

    // told is the exact list of WM_HSCROLL notes one action must produce. SB_THUMBTRACK has no
    // SB_ENDSCROLL.
    struct Case {
        int code;
        int pos;
        std::vector<Note> told;
    } cases[] = {
        {SB_LINERIGHT, 0, {HScroll(1711, SB_LINERIGHT), HScroll(1711, SB_ENDSCROLL)}},
        {SB_PAGELEFT, 0, {HScroll(1711, SB_PAGELEFT), HScroll(1711, SB_ENDSCROLL)}},
        {SB_THUMBPOSITION, 70, {HScroll(1711, SB_THUMBPOSITION, 70), HScroll(1711, SB_ENDSCROLL)}},
        {SB_THUMBTRACK, 65, {HScroll(1711, SB_THUMBTRACK, 65)}},
        {SB_RIGHT, 0, {HScroll(1711, SB_RIGHT), HScroll(1711, SB_ENDSCROLL)}},
    };
    for (const auto& c : cases) {
        Rec().notes.clear();
        ASSERT_TRUE(tlx::ui::Scroll(sb, c.code, c.pos));
        EXPECT_EQ(Notes(WM_HSCROLL), c.told) << c.code;
        EXPECT_EQ(GetScrollPos(sb, SB_CTL), 40) << c.code;  // the parent moves it, or not
    }
    // While the thumb is dragged its place is the track position.
    ASSERT_TRUE(tlx::ui::Scroll(sb, SB_THUMBTRACK, 33));
    // got is reused; only the two asked-for fields are read.
    got.fMask = SIF_TRACKPOS | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(sb, SB_CTL, &got));
    EXPECT_EQ(got.nTrackPos, 33);
    EXPECT_EQ(got.nPos, 40);
}

TEST_F(Ranges, ScrollBarBackgroundComesFromTheParent) {
    // The variable is static so the lambda, which captures nothing, can set it.
    static COLORREF painted = 0;
    // This hook runs before RecordingProc's switch. Returning the null brush as a nonzero result
    // makes the scroll bar draw no background over the cyan the parent filled.
    Rec().on = [](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg != WM_CTLCOLORSCROLLBAR) return 0;
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT r{0, 0, 400, 40};
        HBRUSH brush = CreateSolidBrush(RGB(0, 255, 255));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        painted = RGB(0, 255, 255);
        return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    };
    Make({{1711, "ScrollBar", SBS_HORZ, "", 10, 10, 150, 17}});
    // Rendering the scroll bar is what makes it ask its parent through WM_CTLCOLORSCROLLBAR.
    const auto png = tlx::ui::Picture(Item(1711));
    EXPECT_FALSE(png.empty());
    // painted is only set inside the hook, so this shows the parent was asked.
    EXPECT_EQ(painted, RGB(0, 255, 255));
}

TEST_F(Ranges, WindowScrollBarsKeepTheirOwnState) {
    // The window has no parent and is not part of the dialog. Its class comes from RegisterProbe
    // in SetUp.
    HWND probe = CreateWindowExW(0, u"TlxProbe", u"", WS_OVERLAPPEDWINDOW | WS_VSCROLL, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(probe);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(probe, SB_VERT, &info));  // a window with WS_VSCROLL has one: 0..100
    EXPECT_EQ(info.nMax, 100);
    EXPECT_FALSE(GetScrollInfo(probe, SB_HORZ, &info));  // but no horizontal one
    // The new range 0..49 lies below the 100 seen above.
    SetScrollRange(probe, SB_VERT, 0, 49, FALSE);
    // The returned 0 is the previous position; 80 is clamped to the new maximum, 49.
    EXPECT_EQ(SetScrollPos(probe, SB_VERT, 80, TRUE), 0);
    EXPECT_EQ(GetScrollPos(probe, SB_VERT), 49);
    // TearDown destroys only dialog_, so this window is destroyed here.
    DestroyWindow(probe);
}

TEST_F(Ranges, ProgressBarStepsAndWraps) {
    Make({{1006, "msctls_progress32", PBS_SMOOTH, "", 10, 10, 200, 16},
          {1335, "msctls_progress32", PBS_MARQUEE, "", 10, 40, 200, 16}});
    HWND bar = Item(1006);
    // The 16-bit PBM_SETRANGE returns the previous range packed as minimum low and maximum high,
    // which is the default 0..100.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 200)), MAKELONG(0, 100));
    // PBM_SETRANGE32 takes the minimum in wParam and the maximum in lParam, and reports the
    // previous 0..200 in the same packed form.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE32, 0, 50), MAKELONG(0, 200));
    PBRANGE range{};
    // With FALSE, PBM_GETRANGE returns the high limit and fills both ends of range.
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 50);
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 30, 0), 0);
    // PBM_DELTAPOS returns the old 30; 30 + 40 = 70 is clamped to 50.
    EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 40, 0), 30);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);  // kept within the range
    // PBM_SETSTEP returns the previous step, the default 10.
    EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 15, 0), 10);
    SendMessageW(bar, PBM_SETPOS, 40, 0);
    // PBM_STEPIT returns the old 40, and 40 + 15 = 55 goes past 50 by 5.
    EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 40);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);  // past the end it starts over
    HWND marquee = Item(1335);
    // The marquee runs with a 20 ms update interval; the state snapshot shows both as properties.
    EXPECT_TRUE(SendMessageW(marquee, PBM_SETMARQUEE, TRUE, 20));
    // State waits for the window to go idle before taking its snapshot.
    auto state = State(marquee);
    ASSERT_TRUE(state);
    EXPECT_EQ(Property(*state, "marquee"), "1");
    EXPECT_EQ(Property(*state, "marqueeMs"), "20");
    state = State(bar);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->rangeMax, 50);
    EXPECT_EQ(state->pos, 5);
}

} // namespace
