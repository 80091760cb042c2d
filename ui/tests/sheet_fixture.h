// A sheet session on an installed test printer, for tests of the pages and their helpers: the
// session a document sheet builds before it adds its pages (printer, device information file,
// paper and media lists, working device mode), held in this thread's slot.
#pragma once

#include "../src/sheet.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

namespace tlxtest {

class SessionFixture : public InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        ASSERT_EQ(vkr57ui::BeginSession(printer, kPrinter), 1);
        session = vkr57ui::CurrentSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(vkr57ui::ReadSessionLists(*session));
        vkr57ui::TakeWorkingDevMode(*session, nullptr, 0);
    }
    void TearDown() override {
        vkr57ui::EndSession();
        InstalledPrinter::TearDown();
    }
    vkr57ui::SheetSession* session = nullptr;
};

} // namespace tlxtest
