// The program's entry: read the user's decimal separator, create the main window and the
// about box, run the event loop until the main window is closed.
#include <clocale>

#include <QApplication>

#include "ui/Main.h"
#include "ui/ProgramIcon.h"
#include "ui/Unit2.h"

int main(int argc, char* argv[]) {
  // No application title is set: the error boxes take theirs from the program file's name.
  QApplication application(argc, argv);
  // Qt hands the user's locale to the C library as well; the trajectory files are
  // written and read with "." whatever the user's settings.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setWindowIcon(velmora::ProgramIcon());

  // The window takes the user's decimal separator by the runner's rule (its default).
  velmora::TForm1 form1;
  velmora::TForm2 form2;
  form1.SetAboutBox(&form2);
  form1.show();
  QApplication::exec();
  return 0;
}
