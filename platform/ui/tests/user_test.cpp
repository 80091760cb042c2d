/*
 * Checks that MessageBoxW is handed to a replaceable notification sink instead of being shown,
 * with the sink's return value as the answer. It also checks that DefaultAnswer picks the answer
 * of the default button for each button set and MB_DEFBUTTON flag.
 */
#include "platform/user.h"

#include <gtest/gtest.h>

#include <vector>

using tlx::platform::Notification;

TEST(MessageBox, GoesToTheInstalledSinkWithItsAnswer) {
    std::vector<Notification> seen;
    // The lambda captures seen by reference and always answers IDNO. The returned sink is kept so
    // it can be put back.
    auto previous = tlx::platform::SetNotificationSink([&](const Notification& n) {
        seen.push_back(n);
        return IDNO;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Paper is out.", u"Tarnovelle TLX-7200K", MB_YESNO | MB_ICONWARNING),
              IDNO);
    // The old sink is restored before any ASSERT can return early, so a failure here never leaves
    // the capturing sink installed for later tests.
    tlx::platform::SetNotificationSink(std::move(previous));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, u"Paper is out.");
    EXPECT_EQ(seen[0].caption, u"Tarnovelle TLX-7200K");
    EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONWARNING);
}

TEST(MessageBox, UnattendedAnswerIsTheDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
    };
    // The streamed type names the failing style when a case does not match.
    for (const auto& c : cases) EXPECT_EQ(tlx::platform::DefaultAnswer(c.type), c.answer) << c.type;
}
