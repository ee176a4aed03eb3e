// A process that already holds the system's Qt cannot load a current release of the
// programmer library, which needs its own, newer Qt: the simulator's stand-in asks for the
// symbol version Qt_6.6 of libQt6Core.so.6, which the system's Qt 6.4 lacks. This is why the
// window never loads the library itself. Linked with Qt on purpose.
#include <QtCore/QtGlobal>
#include <gtest/gtest.h>

#include "programmer/CubeProg.h"
#include "programmer/CubeProgrammerAPI.h"
#include "support/DevsimFixture.h"
#include "support/ErrorOf.h"

using namespace tesspack::programmer;

namespace {

TEST(QtProcess, TheSimulatedLibraryDoesNotLoadBesideTheSystemsQt) {
  // This process holds the system's Qt core library (a Qt 6 older than 6.6).
  ASSERT_STREQ(qVersion(), QT_VERSION_STR);
  ASSERT_LT(QT_VERSION, QT_VERSION_CHECK(6, 6, 0));

  for (TDevsimRelease Release : {TDevsimRelease::Old, TDevsimRelease::Current}) {
    SCOPED_TRACE(TDevsimFixture::ReleaseName(Release));
    TDevsimFixture Sim(Release);
    std::string Message = ErrorOf([&] { TCubeProgrammerAPI Api(Sim.LibraryPath()); });
    const std::string Start = "Cannot load the programmer library \"" + Sim.LibraryPath() + "\": ";
    EXPECT_EQ(Message.rfind(Start, 0), 0u) << Message;
    EXPECT_NE(Message.find("version `Qt_6.6' not found"), std::string::npos) << Message;

    // A device session opening fails the same way and touches nothing.
    TCubeProg Prog(Sim.Folder(), TResetMode::Hardware);
    EXPECT_EQ(ErrorOf([&] { Prog.Open(); }), Message);
    EXPECT_TRUE(Sim.TraceLines().empty());
  }
}

} // namespace
