// The task manager dialog driven through its real widgets offscreen, against a temporary program
// folder, an in-memory scheduler, temporary launcher folders and a stand-in program that records
// its arguments. Runs with TZ=UTC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>

#include "common/ui/InformationDialog.h"
#include "ftp/CurlFtp.h"
#include "platform/ScheduleTrigger.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileStore.h"
#include "support/FtpServer.h"
#include "support/MemoryScheduler.h"
#include "support/ProfileSection.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTestSupport.h"
#include "tasks/TaskManagerRules.h"
#include "tasks/TaskSettingsText.h"
#include "tasks/TaskStore.h"
#include "tasks/ui/TaskManagerDialog.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

using test::MemoryScheduler;

// A daily trigger at hour 9 whose first day is the fixture clock's own day. The clock reads 8:00,
// so the next run falls one hour later on that same day.
ScheduleTrigger DailyAtNine() {
  ScheduleTrigger trigger;
  trigger.beginYear = 2024;
  trigger.beginMonth = 5;
  trigger.beginDay = 15;
  trigger.startHour = 9;
  trigger.type = TriggerType::Daily;
  trigger.daysInterval = 1;
  return trigger;
}

// Select-all followed by Delete clears the field through key events, so the edit reacts as it
// would to a user. keyClicks then types the new text.
void Retype(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

class TaskManagerTest : public ::testing::Test {
 protected:
  // Slot 0 of the profile file is the current connection. Its password goes through WriteProtected
  // and is read back with ReadProtected from a new task's store section.
  void SetUp() override {
    // The current connection, which new tasks copy.
    ASSERT_TRUE(WriteText(0, "Profile", "Office server", profiles));
    ASSERT_TRUE(WriteText(0, "Address", "ftp.example.com", profiles));
    ASSERT_TRUE(WriteText(0, "UserName", "ops", profiles));
    ASSERT_TRUE(WriteProtected(0, "Password", "s3cret", profiles));
    // Shortcuts need existing folders. The start menu and programs entries share one folder.
    for (const char* sub : {"Desktop", "data/applications"})
      fs::create_directories(dir.path() / sub);
    launchers.desktop = dir.file("Desktop");
    launchers.startMenu = launchers.programs = dir.file("data/applications");
    launchers.home = dir.file("home");
    test::WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                 argsFile + "'\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  }

  // A valid task that uploads and downloads, saved in `slot` of the store.
  TaskDefinition SaveFullTask(int32_t slot, const std::string& name) {
    // uploadAgeMode 1 with 1.5 hours is shown as a ticked "uploadWithin" with "1.5". Both
    // encryption flags carry keys, so the record passes the encrypt and decrypt checks that the
    // new-task test meets one by one.
    TaskDefinition task;
    task.name = name;
    task.slot = slot;
    task.upload = task.download = true;
    task.uploadAgeMode = 1;
    task.uploadAgeHours = 1.5f;
    task.uploadFrom = "/data/out";
    task.uploadTo = "/incoming";
    task.downloadFrom = "/outgoing";
    task.downloadTo = "/data/in";
    task.encryptFiles = task.decryptFiles = true;
    task.encryptionKeyName = "nightly";
    task.encryptionKey = "enc-key";
    task.decryptionKey = "dec-key";
    // EXPECT and not ASSERT: gtest's ASSERT macros only work in functions returning void, and this
    // one returns the task.
    EXPECT_TRUE(SaveTask(task, store));
    return task;
  }

  // Each scheduler connection gets a new MemoryScheduler copied from `items`, so changes to
  // `items` after Open do not reach it, and tests inspect the live one through `scheduler`. With
  // `schedulerAnswers` false, connectScheduler returns null. `unavailable` is the reason the
  // scheduler gives for being unusable.
  void Open(bool schedulerAnswers = true, std::string unavailable = {}) {
    TaskManagerSetup setup;
    setup.programFolder = folder;
    setup.program = program;
    setup.connector = &connector;
    setup.connectScheduler = [this, schedulerAnswers,
                              unavailable]() -> std::unique_ptr<SchedulerService> {
      if (!schedulerAnswers) return nullptr;
      auto made = std::make_unique<MemoryScheduler>();
      made->items = items;
      // Entries seeded with no arguments, such as items["Nightly"] with only a trigger, are then
      // unreadable through ReadItem. Find still reports them with their trigger.
      made->olderItemsUnreadable = true;
      made->unavailable = unavailable;
      // This points at the scheduler the dialog now owns. It is valid only while the dialog keeps
      // that object.
      scheduler = made.get();
      return made;
    };
    setup.launcherFolders = [this] { return launchers; };
    // The first picker records each prompt and hands out folderAnswers in order, giving nothing
    // once they run out. The second picker always gives nothing, and the third member is left
    // empty.
    setup.pickers = LocalPickers{
        [this](QWidget*, const QString& prompt, const QString&) -> std::optional<std::string> {
          prompts.push_back(prompt.toStdString());
          if (folderAnswers.empty()) return std::nullopt;
          std::string answer = folderAnswers.front();
          folderAnswers.erase(folderAnswers.begin());
          return answer;
        },
        [](QWidget*, const QString&) -> std::optional<std::string> { return std::nullopt; },
        {}};
    setup.clock = &clock;
    dialog = std::make_unique<TaskManagerDialog>(std::move(setup), messages);
    // The dialog is shown only after a successful Open. If Open fails, the dialog stays hidden.
    if (!dialog->Open()) return;
    dialog->show();
  }

  template <class T>
  T* Get(const char* name) {
    return test::Find<T>(dialog.get(), name);
  }
  void Press(const char* name) { test::Click(Get<QAbstractButton>(name)); }
  // The event loop until `done`, as the application runs it.
  bool WaitWithEvents(const std::function<bool()>& done) {
    return test::WaitFor(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(20));
  }
  // "Run It Now", then the event loop until the program it started has ended.
  void RunNow() {
    Press("runNow");
    // The press returns while the program still runs, so the test waits until the dialog reports
    // the run over.
    EXPECT_TRUE(WaitWithEvents([&] { return !dialog->IsRunningTask(); }));
  }
  QLineEdit* Edit(const char* name) { return Get<QLineEdit>(name); }
  // A line edit gives its text, and any other name is read as a label. This lets scheduleText and
  // nextRunText be read with the same call as the fields.
  std::string Text(const char* name) {
    if (auto* edit = dialog->findChild<QLineEdit*>(name)) return edit->text().toStdString();
    return Get<QLabel>(name)->text().toStdString();
  }
  bool Checked(const char* name) { return Get<QAbstractButton>(name)->isChecked(); }
  bool Enabled(const char* name) { return Get<QWidget>(name)->isEnabled(); }

  Strings ListTexts() {
    Strings texts;
    auto* list = Get<QListWidget>("taskList");
    for (int row = 0; row < list->count(); ++row)
      texts.push_back(list->item(row)->text().toStdString());
    return texts;
  }
  int CurrentRow() { return Get<QListWidget>("taskList")->currentRow(); }
  // A real click at the centre of the row's rectangle, not setCurrentRow, so the dialog reacts as
  // it does to a user. That includes a click on the row already selected.
  void SelectRow(int row) {
    auto* list = Get<QListWidget>("taskList");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // Answers the next key dialog with `key` (typed twice) and, for encryption, `keyName`.
  static void AnswerKeyDialog(const QString& key, const QString& keyName = {}) {
    // Must be registered before the press that opens the key dialog. The key goes into both the
    // key and the confirmation field. keyName replaces the dialog's name only when one is given.
    test::WhenModalOpens([key, keyName](QWidget* modal) {
      if (!keyName.isEmpty()) Retype(test::Find<QLineEdit>(modal, "keyName"), keyName);
      QTest::keyClicks(test::Find<QLineEdit>(modal, "key"), key);
      QTest::keyClicks(test::Find<QLineEdit>(modal, "confirmation"), key);
      test::Find<QPushButton>(modal, "okButton")->click();
    });
  }
  // Presses `button` and returns the text of the "Information" window it opens.
  std::string InformationOf(const char* button) {
    // "(no window)" stays if nothing modal opens. If the modal is not an InformationDialog, only
    // its close button is pressed, and the default text stays.
    std::string shown = "(no window)";
    test::WhenModalOpens([&shown](QWidget* modal) {
      if (auto* info = qobject_cast<InformationDialog*>(modal)) shown = info->Text().toStdString();
      test::Find<QPushButton>(modal, "close")->click();
    });
    Press(button);
    return shown;
  }
  // Clears what it returns, so each check sees only the messages shown since the last call.
  Strings Shown() {
    Strings texts;
    for (const auto& m : messages.shown) texts.push_back(m.text);
    messages.shown.clear();
    return texts;
  }

  test::TempDir dir;
  // Ends in a slash, as the expected working folder and the shortcut's QUILLON_HOME value both
  // show.
  std::string folder = dir.path().string() + "/";
  std::string profiles = folder + "Quillon.ini";
  std::string store = folder + "QvrTask.ini";
  std::string program = folder + "fake-quillon";
  std::string argsFile = folder + "args";
  // Copied into each new scheduler by Open. Tests change the live scheduler through `scheduler`.
  std::map<std::string, WorkItem> items;
  MemoryScheduler* scheduler = nullptr;
  LauncherFolders launchers;
  Strings folderAnswers;
  Strings prompts;
  CurlFtpConnector connector;
  // 8:00 on DailyAtNine's first day. With TZ=UTC, the texts for the schedule and the next run are
  // fixed.
  FixedClock clock{FromLocalTime(2024, 5, 15, 8, 0, 0)};
  test::RecordingMessages messages;
  std::unique_ptr<TaskManagerDialog> dialog;
};

TEST_F(TaskManagerTest, OpensOnTheLastTaskWithItsFieldsAndSchedule) {
  // Slot 1 is written field by field and slot 6 through SaveFullTask. The list shows the tasks in
  // slot order and opens on the last one.
  ASSERT_TRUE(WriteText(1, "Profile", "Weekly", store));
  ASSERT_TRUE(WriteNumber(1, "Download", 1, store));
  ASSERT_TRUE(WriteText(1, "DownloadFrom", "/weekly", store));
  ASSERT_TRUE(WriteText(1, "DownloadTo", "/data/weekly", store));
  SaveFullTask(6, "Nightly");
  ASSERT_TRUE(WriteText(9, "Address", "ftp.example.com", store));  // no task in slot 9
  // Seeded with a trigger only. Find reports it, so the schedule text and the next run come from
  // this trigger.
  items["Nightly"].trigger = DailyAtNine();
  Open();

  EXPECT_EQ(dialog->windowTitle(), "Harbell Task Manager");
  EXPECT_EQ(ListTexts(), (Strings{"Weekly", "Nightly"}));
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_EQ(Text("taskName"), "Nightly");
  EXPECT_TRUE(Checked("upload"));
  EXPECT_TRUE(Checked("uploadWithin"));
  EXPECT_EQ(Text("uploadHours"), "1.5");
  EXPECT_TRUE(Enabled("uploadHours"));
  EXPECT_TRUE(Checked("encryptFiles"));
  EXPECT_TRUE(Enabled("encryptFiles"));
  EXPECT_EQ(Text("uploadFrom"), "/data/out");
  EXPECT_EQ(Text("uploadTo"), "/incoming");
  EXPECT_TRUE(Checked("download"));
  EXPECT_TRUE(Checked("downloadAllFiles"));
  EXPECT_FALSE(Enabled("downloadHours"));
  EXPECT_TRUE(Checked("decryptFiles"));
  EXPECT_EQ(Text("downloadFrom"), "/outgoing");
  EXPECT_EQ(Text("downloadTo"), "/data/in");
  EXPECT_FALSE(Enabled("connectionSetting"));
  EXPECT_EQ(Text("scheduleText"), "At 9:00 AM every day, starting 5/15/2024");
  // The clock reads 8:00 on the trigger's first day, so the first run at 9:00 falls on that same
  // day.
  EXPECT_EQ(Text("nextRunText"), "Wed 05/15/2024 09:00:00 AM");

  // The radios enable their hours field.
  Press("downloadWithin");
  EXPECT_TRUE(Enabled("downloadHours"));
  Press("uploadAllFiles");
  EXPECT_FALSE(Enabled("uploadHours"));

  // Weekly has no scheduler entry, which gives "Not Set" and "Never".
  SelectRow(0);
  EXPECT_EQ(Text("taskName"), "Weekly");
  EXPECT_FALSE(Checked("upload"));
  EXPECT_EQ(Text("uploadFrom"), "");
  EXPECT_FALSE(Checked("encryptFiles"));
  EXPECT_EQ(Text("downloadFrom"), "/weekly");
  EXPECT_EQ(Text("scheduleText"), "Not Set");
  EXPECT_EQ(Text("nextRunText"), "Never");
  EXPECT_FALSE(Enabled("connectionSetting"));
  // Neither opening nor switching showed a message box.
  EXPECT_TRUE(Shown().empty());
}

// Without a scheduler that answers, tasks are still made, run and given shortcuts; only
// Schedule is disabled, and the dialog says why.
TEST_F(TaskManagerTest, WithoutASchedulerOnlyScheduleIsDisabled) {
  // The reason the scheduler gives. The dialog shows it unchanged in the tooltip and the label.
  const std::string refused =
      "Neither systemd user timers nor cron can be used here (systemctl --user: systemctl is not "
      "installed; crontab: You (ann) are not allowed to use this program (crontab)).";
  // The first case has no scheduler at all and expects the dialog's own message. The second has a
  // scheduler that calls itself unusable and expects its reason.
  struct Case {
    bool answers;
    std::string unavailable, shown;
  } cases[] = {{false, "", "There is a problem with your Task Scheduler."},
               {true, refused, refused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Each case starts with no store and no arguments file, so the second case does not see the
    // first one's task or run.
    fs::remove(store);
    fs::remove(argsFile);
    SaveFullTask(0, "Nightly");
    Open(c.answers, c.unavailable);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(ListTexts(), (Strings{"Nightly"}));
    EXPECT_FALSE(Enabled("schedule"));
    EXPECT_EQ(Get<QWidget>("schedule")->toolTip().toStdString(), c.shown);
    EXPECT_TRUE(Get<QLabel>("schedulerProblem")->isVisible());
    EXPECT_EQ(Text("schedulerProblem"), "Schedule is not available: " + c.shown);
    EXPECT_EQ(Text("scheduleText"), "Not Set");

    Retype(Edit("uploadTo"), "/incoming/other");
    // The edit is still unsaved when the run starts. The program gets the store, slot 0's section
    // and the two flags, and no -TaskID.
    RunNow();
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(test::ReadFile(argsFile), store + "\nSESSION00\n-Notify\n-ShowWin\n");
    // Names the shortcut and confirms; this is registered before the button that opens the modal.
    test::WhenModalOpens([](QWidget* modal) {
      QTest::keyClicks(test::Find<QLineEdit>(modal, "name"), "Nightly run");
      test::Find<QPushButton>(modal, "ok")->click();
    });
    Press("createShortcut");
    EXPECT_EQ(Shown(), (Strings{"Shortcut(s) created successfully."}));
    Press("newTask");
    QTest::keyClicks(Edit("taskName"), "Second");
    QTest::keyClicks(Edit("downloadFrom"), "/outgoing");
    QTest::keyClicks(Edit("downloadTo"), "/data/in");
    Press("download");
    Press("saveChanges");
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(ListTexts(), (Strings{"Nightly", "Second"}));
    // Yes answers the delete confirmation, which is the one message counted below.
    messages.QueueAnswer(MessageAnswer::Yes);
    Press("deleteTask");
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_EQ(ListTexts(), (Strings{"Nightly"}));
    // Destroys the dialog, and with it the scheduler `scheduler` pointed at, before the next case
    // opens a new one.
    dialog.reset();
  }
}

TEST_F(TaskManagerTest, WithoutTasksTheButtonsAskForANewTask) {
  Open();
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_EQ(Text("taskName"), "");
  // Every browse button and More Options refuse without a task, and no picker is asked, as the
  // empty `prompts` shows.
  for (const char* button : {"uploadFromBrowse", "uploadToBrowse", "downloadFromBrowse",
                             "downloadToBrowse", "moreOptions"}) {
    Press(button);
    EXPECT_EQ(Shown(), (Strings{"Click New Task to create a taks first."})) << button;
  }
  EXPECT_TRUE(prompts.empty());
  Press("saveChanges");
  EXPECT_EQ(Shown(), (Strings{"Click 'New Task' to create a new task."}));
  EXPECT_EQ(InformationOf("settings"), "Task has not been saved.");
  // Without a task, the log window shows two rule lines with nothing between them, each ending in
  // CR LF.
  EXPECT_EQ(InformationOf("taskLog"), "=======================\r\n=======================\r\n");
  Press("deleteTask");  // nothing selected: nothing asked
  EXPECT_TRUE(Shown().empty());
  // Nothing pressed here created the store file.
  EXPECT_FALSE(fs::exists(store));
}

TEST_F(TaskManagerTest, ANewTaskIsRefusedUntilValidThenPlacedAndRenamedInPlace) {
  SaveFullTask(0, "Existing");
  Open();
  Press("newTask");
  EXPECT_EQ(Text("taskName"), "");
  EXPECT_EQ(Text("uploadFrom"), "");

  // Each step mends the previous refusal and meets the next one.
  struct Step {
    std::function<void()> act;
    const char* message;
  };
  const Step steps[] = {
      {[] {}, "Invalid task name."},
      {[&] { QTest::keyClicks(Edit("taskName"), "Fresh one  "); },
       "No download or upload checked."},
      {[&] { Press("upload"); }, "Invalid upload From/To folder."},
      {[&] {
         // The folder comes from the local picker. Its prompt is checked after the loop.
         folderAnswers = {"/data/fresh"};
         Press("uploadFromBrowse");
         QTest::keyClicks(Edit("uploadTo"), "/incoming");
         Press("uploadWithin");
         // "two" is not a number. The next steps make it 0, which is refused as a time, and then
         // 2, which is accepted.
         Retype(Edit("uploadHours"), "two");
       },
       "Please enter a number."},
      {[&] { Retype(Edit("uploadHours"), "0"); }, "Invalid upload file time."},
      {[&] { Retype(Edit("uploadHours"), "2"); }, "Please check the `Encrypt Files' box."},
      {[&] {
         Press("download");
         QTest::keyClicks(Edit("downloadFrom"), "/outgoing");
         QTest::keyClicks(Edit("downloadTo"), "/data/in");
         // The handler has to be set before encryptFiles is pressed, because ticking the box opens
         // the key dialog.
         AnswerKeyDialog("enc-key", "fresh");
         Press("encryptFiles");
       },
       "Please check the `Decrypt Files' box."},
  };
  for (const Step& step : steps) {
    step.act();
    Press("saveChanges");
    EXPECT_EQ(Shown(), (Strings{step.message}));
  }
  EXPECT_EQ(prompts, (Strings{"Please select a folder:"}));
  // None of the refused saves reached the store.
  EXPECT_EQ(TaskListEntries(store), (std::vector<TaskListEntry>{{0, "Existing"}}));

  AnswerKeyDialog("dec-key");
  Press("decryptFiles");
  Press("saveChanges");
  EXPECT_TRUE(Shown().empty());
  // The trailing spaces typed after the name are gone, both in the list and in the stored Profile.
  EXPECT_EQ(ListTexts(), (Strings{"Existing", "Fresh one"}));
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_EQ(Text("taskName"), "Fresh one");
  EXPECT_EQ(ReadText(1, "Profile", store), "Fresh one");
  // The new task copies the current connection's address and password into its own section, slot
  // 1.
  EXPECT_EQ(ReadText(1, "Address", store), "ftp.example.com");  // the connection's copy
  EXPECT_EQ(ReadProtected(1, "Password", store), "s3cret");
  EXPECT_EQ(ReadText(1, "UploadFrom", store), "/data/fresh");
  // The 2 hours are stored as seconds: 2 × 3600 = 7200.
  EXPECT_EQ(ReadNumber(1, "UploadFileAge", store), 7200);
  // The name typed into the key dialog replaced its own.
  EXPECT_EQ(ReadProtected(1, "EncryptionKeyName", store), "fresh");
  EXPECT_EQ(ReadProtected(1, "EncryptionKey", store), "enc-key");
  EXPECT_EQ(ReadProtected(1, "DecryptionKey", store), "dec-key");

  // Renaming the first task keeps its slot and its place in the list.
  SelectRow(0);
  Retype(Edit("taskName"), "Renamed");
  Press("saveChanges");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(ListTexts(), (Strings{"Renamed", "Fresh one"}));
  EXPECT_EQ(CurrentRow(), 0);
  EXPECT_EQ(TaskListEntries(store), (std::vector<TaskListEntry>{{0, "Renamed"}, {1, "Fresh one"}}));
}

TEST_F(TaskManagerTest, TheTwentyFirstTaskCannotBeSaved) {
  // Every slot below kMaxTasks (20, as the list size shows) gets a name, so the store is full.
  for (int32_t slot = 0; slot < kMaxTasks; ++slot)
    ASSERT_TRUE(WriteText(slot, "Profile", "Task " + std::to_string(slot), store));
  const std::string before = test::ReadFile(store);
  Open();
  EXPECT_EQ(ListTexts().size(), 20u);
  Press("newTask");
  QTest::keyClicks(Edit("taskName"), "One too many");
  Press("download");
  QTest::keyClicks(Edit("downloadFrom"), "/outgoing");
  QTest::keyClicks(Edit("downloadTo"), "/data/in");
  Press("saveChanges");
  EXPECT_EQ(Shown(), (Strings{"Cannot save: Maximum tasks reached."}));
  // The store is unchanged byte for byte, and the refused task stays new in the dialog's record.
  EXPECT_EQ(test::ReadFile(store), before);
  EXPECT_EQ(ListTexts().size(), 20u);
  EXPECT_TRUE(dialog->Task().isNew);
}

TEST_F(TaskManagerTest, SwitchingTasksDropsUnsavedEditsWithoutAQuestion) {
  SaveFullTask(0, "First");
  SaveFullTask(1, "Second");
  const std::string before = test::ReadFile(store);
  Open();
  Retype(Edit("taskName"), "Edited");
  Retype(Edit("uploadFrom"), "/elsewhere");
  Press("upload");
  Press("encryptFiles");  // unticking drops the key from the record
  EXPECT_EQ(dialog->Task().encryptionKey, "");
  // Switching away and back reloads Second from the store. The edits, the unticked boxes and the
  // dropped key all come back as they were saved.
  SelectRow(0);
  SelectRow(1);
  EXPECT_EQ(Text("taskName"), "Second");
  EXPECT_EQ(Text("uploadFrom"), "/data/out");
  EXPECT_TRUE(Checked("upload"));
  EXPECT_TRUE(Checked("encryptFiles"));
  EXPECT_EQ(dialog->Task().encryptionKey, "enc-key");
  EXPECT_EQ(test::ReadFile(store), before);

  // A new task is dropped the same way, also by clicking the task still selected.
  Press("newTask");
  QTest::keyClicks(Edit("taskName"), "Never saved");
  SelectRow(1);
  EXPECT_EQ(Text("taskName"), "Second");
  EXPECT_FALSE(dialog->Task().isNew);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(test::ReadFile(store), before);
}

TEST_F(TaskManagerTest, RunItNowSavesThenStartsTheProgramOnlyForAValidTask) {
  SaveFullTask(6, "Nightly");
  Open();
  // An empty uploadTo makes the task invalid. Run It Now checks first, so no program starts and
  // argsFile never appears.
  Edit("uploadTo")->clear();
  Press("runNow");
  EXPECT_EQ(Shown(), (Strings{"Invalid upload From/To folder."}));
  EXPECT_FALSE(fs::exists(argsFile));
  Press("newTask");
  Press("runNow");
  EXPECT_EQ(Shown(), (Strings{"Invalid task name."}));
  EXPECT_FALSE(fs::exists(argsFile));

  // Selecting row 0 drops the unsaved new task and brings back Nightly.
  SelectRow(0);
  Retype(Edit("uploadTo"), "/incoming/new");
  RunNow();
  EXPECT_TRUE(Shown().empty());
  // The edit reached the store, so the run saved before it started.
  EXPECT_EQ(ReadText(6, "UploadTo", store), "/incoming/new");
  // Slot 6 gives the section name SESSION06, with two digits.
  EXPECT_EQ(test::ReadFile(argsFile), store + "\nSESSION06\n-Notify\n-ShowWin\n");
}

// The run is a process of its own: the button returns while it runs, and the dialog takes no input
// and does not close until the program has ended.
TEST_F(TaskManagerTest, RunItNowReturnsWhileTheRunGoesOnAndTheDialogTakesNoInputUntilItEnds) {
  const std::string go = folder + "go";
  // It waits for `go`, at most 10 s: a dialog that waited for it would see it end by itself.
  test::WriteFile(program, "#!/bin/sh\nfor i in $(seq 200); do [ -e '" + go +
                               "' ] && break; sleep 0.05; done\necho ended > '" + argsFile + "'\n");
  SaveFullTask(6, "Nightly");
  Open();
  // The press returns while the script is still looping.
  Press("runNow");
  ASSERT_TRUE(dialog->IsRunningTask());
  // While the run goes on, the list, the buttons and a field are all disabled.
  for (const char* control : {"runNow", "taskList", "deleteTask", "close", "uploadTo"})
    EXPECT_FALSE(Enabled(control)) << control;
  dialog->reject();  // Escape or the window's close button
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->IsRunningTask());
  // argsFile is still missing, so the script is still running.
  EXPECT_FALSE(fs::exists(argsFile));

  // Creating `go` lets the script leave its loop at its next check, within 50 ms.
  test::WriteFile(go, "");
  ASSERT_TRUE(WaitWithEvents([&] { return !dialog->IsRunningTask(); }));
  EXPECT_EQ(test::ReadFile(argsFile), "ended\n");
  EXPECT_TRUE(Enabled("runNow"));
  EXPECT_TRUE(Shown().empty());
  // With the run over, reject now closes the dialog.
  dialog->reject();
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TaskManagerTest, DeletingAsksFirstWarnsOfShortcutsAndRemovesTheSchedule) {
  SaveFullTask(2, "Nightly");
  // Nightly gets a TaskID, which brings the shortcut warning before the question. Weekly has none
  // and, deleted last, gets only the question.
  ASSERT_TRUE(WriteNumber(2, "TaskID", 1715765400, store));
  SaveFullTask(5, "Weekly");
  items["Nightly"].trigger = DailyAtNine();
  items["Weekly"].trigger = DailyAtNine();
  Open();
  SelectRow(0);
  const std::string question = "Are you sure to delete this task?";

  // No keeps everything: both list rows and both scheduler entries.
  messages.QueueAnswer(MessageAnswer::No);
  Press("deleteTask");
  EXPECT_EQ(Shown(), (Strings{"You have created shortcuts pointing to this task.\n\nThose "
                              "shortcuts will not work if this task is deleted.    \n\n" +
                              question}));
  EXPECT_EQ(ListTexts(), (Strings{"Nightly", "Weekly"}));
  EXPECT_EQ(scheduler->items.size(), 2u);

  messages.QueueAnswer(MessageAnswer::Yes);
  Press("deleteTask");
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(ListTexts(), (Strings{"Weekly"}));
  EXPECT_EQ(Text("taskName"), "Weekly");  // the list's selection is the task on show
  EXPECT_EQ(dialog->Task().slot, 5);
  EXPECT_EQ(scheduler->items.count("Nightly"), 0u);
  EXPECT_EQ(scheduler->items.count("Weekly"), 1u);
  EXPECT_FALSE(IsTaskSlotUsed(2, store));
  // The deleted slot is empty and its TaskID reads back as -1.
  EXPECT_EQ(ReadNumber(2, "TaskID", store), -1);

  messages.QueueAnswer(MessageAnswer::Yes);
  Press("deleteTask");
  EXPECT_EQ(Shown(), (Strings{question}));
  EXPECT_TRUE(ListTexts().empty());
  EXPECT_EQ(Text("taskName"), "");
  // With no task left, the record on show has slot -1.
  EXPECT_EQ(dialog->Task().slot, -1);
  EXPECT_TRUE(scheduler->items.empty());
}

TEST_F(TaskManagerTest, SettingsAndTaskLogShowTheStoredSectionAndTheLog) {
  // The name has a slash. The settings section keeps it, and the log file is looked up with an
  // underscore in its place.
  SaveFullTask(3, "Night/ly");
  Open();
  std::string settings = InformationOf("settings");
  EXPECT_EQ(settings, TaskSettingsText(3, store));
  EXPECT_TRUE(
      settings.starts_with("Settings for the selected task.\r\n=======================\r\n"
                           "[SESSION03]\r\nProfile=Night/ly\r\n"));
  const std::string rule = "=======================\r\n";
  // No log file yet: two rules with nothing between them.
  EXPECT_EQ(InformationOf("taskLog"), rule + rule);
  test::WriteFile(dir.path() / "Night_ly.log", "Harbell task [Night/ly]\nStarted\n");
  // Log lines ending in LF are shown ending in CR LF.
  EXPECT_EQ(InformationOf("taskLog"), rule + "Harbell task [Night/ly]\r\nStarted\r\n" + rule);

  Press("newTask");
  EXPECT_EQ(InformationOf("settings"), "Task has not been saved.");
}

TEST_F(TaskManagerTest, ClosingAsksOnlyForAnUnsavedNewTask) {
  SaveFullTask(0, "Nightly");
  Open();
  Press("newTask");
  // No keeps the dialog open with the new task.
  messages.QueueAnswer(MessageAnswer::No);
  Press("close");
  EXPECT_EQ(Shown(), (Strings{"The new task has not been saved. Discard it?"}));
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog.get(), Qt::Key_Escape);  // the same question
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_FALSE(dialog->isVisible());

  dialog->show();
  // Selecting the saved task drops the new one, so closing asks nothing.
  SelectRow(0);
  Press("close");
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TaskManagerTest, KeysMailAndOptionsGoIntoTheRecordAndAreStoredByTheSave) {
  SaveFullTask(0, "Nightly");
  SaveFullTask(1, "Locked");
  // Slot 1 is written with LockMode 1 and the address 0.0.0.0. Opened on it, the encryption boxes
  // and the remote folders are disabled, while the local uploadFrom stays editable.
  ASSERT_TRUE(WriteProtected(1, "LockMode", "1", store));
  ASSERT_TRUE(WriteText(1, "Address", "0.0.0.0", store));
  Open();
  EXPECT_FALSE(Enabled("encryptFiles"));
  EXPECT_FALSE(Enabled("decryptFiles"));
  EXPECT_FALSE(Enabled("uploadTo"));
  EXPECT_FALSE(Enabled("downloadFrom"));
  EXPECT_TRUE(Enabled("uploadFrom"));

  SelectRow(0);
  EXPECT_TRUE(Enabled("encryptFiles"));
  EXPECT_TRUE(Enabled("uploadTo"));
  // Unticked, then ticked again but the key dialog cancelled: no key, box unticked.
  Press("decryptFiles");
  EXPECT_EQ(dialog->Task().decryptionKey, "");
  test::WhenModalOpens(
      [](QWidget* modal) { test::Find<QPushButton>(modal, "cancelButton")->click(); });
  Press("decryptFiles");
  EXPECT_FALSE(Checked("decryptFiles"));
  EXPECT_EQ(dialog->Task().decryptionKey, "");
  // The third press opens the key dialog again, and this time a key is given, so the box stays
  // ticked.
  AnswerKeyDialog("new-dec");
  Press("decryptFiles");
  EXPECT_TRUE(Checked("decryptFiles"));

  test::WhenModalOpens([](QWidget* modal) {
    test::Click(test::Find<QCheckBox>(modal, "useEmail"));
    QTest::keyClicks(test::Find<QLineEdit>(modal, "from"), "ops@example.com");
    QTest::keyClicks(test::Find<QLineEdit>(modal, "server"), "mail.example.com");
    QTest::keyClicks(test::Find<QLineEdit>(modal, "to"), "a@example.com;b@example.com");
    test::Find<QPushButton>(modal, "okButton")->click();
  });
  // The mail settings go into the record. Only the save below writes them to the store.
  Press("emailNotification");
  test::WhenModalOpens([](QWidget* modal) {
    EXPECT_FALSE(test::Find<QWidget>(modal, "binaryMode")->isEnabled());  // task mode
    test::Click(test::Find<QCheckBox>(modal, "backupRemote"));
    test::Click(test::Find<QRadioButton>(modal, "afterUploadDelete"));
    test::Find<QPushButton>(modal, "okButton")->click();
  });
  Press("moreOptions");
  EXPECT_EQ(ReadText(0, "EmailTo", store), "");  // kept in the record until saved

  Press("saveChanges");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(ReadProtected(0, "DecryptionKey", store), "new-dec");
  EXPECT_EQ(ReadText(0, "UseEmail", store), "1");
  EXPECT_EQ(ReadText(0, "EmailFrom", store), "ops@example.com");
  EXPECT_EQ(ReadText(0, "EmailServer", store), "mail.example.com");
  EXPECT_EQ(ReadText(0, "EmailTo", store), "a@example.com;b@example.com");
  EXPECT_EQ(ReadText(0, "BackupRemoteFile", store), "1");
  // The afterUploadDelete radio is stored as DeleteAfterUpload 1. BackupDir stays empty although
  // backupRemote was ticked.
  EXPECT_EQ(ReadNumber(0, "DeleteAfterUpload", store), 1);
  EXPECT_EQ(ReadText(0, "BackupDir", store), "");
}

TEST_F(TaskManagerTest, ScheduleAndCreateShortcutSaveFirstAndUseTheTasksSlot) {
  SaveFullTask(6, "Nightly");
  Open();
  EXPECT_EQ(Text("scheduleText"), "Not Set");
  // An unsaved edit. Pressing Schedule saves it first, as the store check below shows.
  Retype(Edit("downloadTo"), "/data/in2");
  test::WhenModalOpens([](QWidget* modal) {
    test::Click(test::Find<QRadioButton>(modal, "daily"));
    test::Find<QPushButton>(modal, "ok")->click();
  });
  Press("schedule");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(ReadText(6, "DownloadTo", store), "/data/in2");
  ASSERT_EQ(scheduler->items.count("Nightly"), 1u);
  const WorkItem& item = scheduler->items["Nightly"];
  EXPECT_EQ(item.program, program);
  // Scheduling gave the task a positive TaskID. The entry passes it after -TaskID, next to the
  // store and SESSION06.
  const int32_t scheduledId = ReadNumber(6, "TaskID", store);
  EXPECT_GT(scheduledId, 0);
  EXPECT_EQ(item.arguments, (Strings{store, "SESSION06", "-TaskID", std::to_string(scheduledId)}));
  EXPECT_EQ(item.workingFolder, folder);
  EXPECT_EQ(item.trigger.type, TriggerType::Daily);
  EXPECT_EQ(Text("scheduleText"), DescribeTrigger(item.trigger));
  EXPECT_NE(Text("nextRunText"), "Never");

  std::string quickLaunchTip = "(not asked)";
  // Registered before Create Shortcut. It records the quick-launch box's state and tooltip, then
  // names the shortcut.
  test::WhenModalOpens([&quickLaunchTip](QWidget* modal) {
    auto* quickLaunch = test::Find<QCheckBox>(modal, "quickLaunch");
    EXPECT_FALSE(quickLaunch->isChecked() || quickLaunch->isEnabled());
    quickLaunchTip = quickLaunch->toolTip().toStdString();
    QTest::keyClicks(test::Find<QLineEdit>(modal, "name"), "Nightly run");
    test::Find<QPushButton>(modal, "ok")->click();
  });
  Press("createShortcut");
  EXPECT_EQ(Shown(), (Strings{"Shortcut(s) created successfully."}));
  EXPECT_EQ(quickLaunchTip, kNoQuickLaunch);
  const int32_t id = ReadNumber(6, "TaskID", store);
  EXPECT_EQ(id, scheduledId);  // one id per task, for its entry and its shortcuts
  std::string launcher = test::ReadFile(dir.path() / "Desktop/Nightly run.desktop");
  // The launcher runs through env, with the program folder in QUILLON_HOME and every argument
  // quoted. -TaskID and its id sit between -Notify and -ShowWin.
  EXPECT_NE(launcher.find("\"env\" \"QUILLON_HOME=" + folder + "\" \"" + program + "\" \"" + store +
                          "\" \"SESSION06\" \"-Notify\" \"-TaskID\" \"" + std::to_string(id) +
                          "\" \"-ShowWin\""),
            std::string::npos)
      << launcher;
  // Linux has no Quick Launch bar: that box is off, and says why.
  EXPECT_FALSE(fs::exists(dir.path() / "data/quillon"));

  // An invalid task is neither scheduled nor given shortcuts.
  Edit("uploadFrom")->clear();
  Press("schedule");
  test::WhenModalOpens([](QWidget* modal) {
    QTest::keyClicks(test::Find<QLineEdit>(modal, "name"), "Other");
    test::Find<QPushButton>(modal, "ok")->click();
  });
  Press("createShortcut");
  // Schedule and Create Shortcut each refuse with the same validation message, so two are shown
  // and no launcher is written.
  EXPECT_EQ(Shown(), (Strings{"Invalid upload From/To folder.", "Invalid upload From/To folder."}));
  EXPECT_FALSE(fs::exists(dir.path() / "Desktop/Other.desktop"));
}

// A renamed task takes its schedule along; an entry of another task store of the same name,
// and one of another task of the new name, are left alone.
TEST_F(TaskManagerTest, RenamingMovesTheScheduleToTheNewName) {
  SaveFullTask(3, "Nightly");
  SaveFullTask(4, "Weekly");
  Open();
  SelectRow(0);
  test::WhenModalOpens([](QWidget* modal) {
    test::Click(test::Find<QRadioButton>(modal, "daily"));
    test::Find<QPushButton>(modal, "ok")->click();
  });
  Press("schedule");
  ASSERT_EQ(scheduler->items.count("Nightly"), 1u);
  // A copy, because the rename erases the "Nightly" map entry, and a reference would not outlive
  // that.
  const WorkItem scheduled = scheduler->items["Nightly"];

  Retype(Edit("taskName"), "Every night");
  Press("saveChanges");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(scheduler->items.count("Nightly"), 0u);
  ASSERT_EQ(scheduler->items.count("Every night"), 1u);
  // Trigger and arguments move unchanged, so the entry still names slot 3 of this store.
  EXPECT_EQ(scheduler->items["Every night"].trigger, scheduled.trigger);
  EXPECT_EQ(scheduler->items["Every night"].arguments, scheduled.arguments);
  EXPECT_EQ(Text("scheduleText"), DescribeTrigger(scheduled.trigger));

  // The new name is another store's entry: the schedule stays where it is, and the user is told.
  scheduler->items["Taken"] = {
      program, {"/elsewhere/QvrTask.ini", "SESSION03"}, "/elsewhere/", scheduled.trigger};
  Retype(Edit("taskName"), "Taken");
  Press("saveChanges");
  EXPECT_EQ(Shown(), (Strings{"Task \"Taken\" has NOT been scheduled!"}));
  EXPECT_EQ(scheduler->items.count("Every night"), 1u);
  // The other store's entry keeps its arguments.
  EXPECT_EQ(scheduler->items["Taken"].arguments[0], "/elsewhere/QvrTask.ini");

  // The other store's "Weekly" entry is not this "Weekly" task's to delete.
  scheduler->items["Weekly"] = {
      program, {"/elsewhere/QvrTask.ini", "SESSION04"}, "/elsewhere/", scheduled.trigger};
  SelectRow(1);
  messages.QueueAnswer(MessageAnswer::Yes);
  Press("deleteTask");
  // The one message is the confirmation.
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(scheduler->items.count("Weekly"), 1u);
}

// The remote "..." buttons browse a real server with the task's own connection; a new task
// browses with the current connection (here one that cannot connect).
TEST_F(TaskManagerTest, RemoteFoldersArePickedWithTheTasksConnection) {
  // curl's global set-up must come before any transfer.
  ASSERT_TRUE(InitCurlGlobal());
  fs::create_directories(dir.path() / "server/incoming");
  test::FtpServer server(test::FtpServer::Options{dir.path() / "server"});
  SaveFullTask(4, "Nightly");
  // Slot 4 connects with the test server's profile.
  ASSERT_TRUE(test::ProfileSection::Of(server.Profile()).Write(4, store));
  ASSERT_TRUE(WriteText(0, "Address", "127.0.0.1", profiles));
  // The current connection points at a loopback port with nothing listening. A new task browses
  // with it.
  ASSERT_TRUE(WriteNumber(0, "Port", test::ClosedLoopbackPort(), profiles));
  Open();

  std::string prompt;
  test::WhenModalOpens([&prompt](QWidget* modal) {
    // The picker opens at once and connects in the background; OK waits for the folders.
    auto* ok = test::Find<QPushButton>(modal, "okButton");
    ASSERT_TRUE(test::WaitFor([&] {
      QCoreApplication::processEvents();
      return ok->isEnabled();
    }));
    prompt = test::Find<QLabel>(modal, "promptLabel")->text().toStdString();
    ok->click();
  });
  // The server's root holds only the folder "incoming", and OK takes what the picker offers. Both
  // the field and the record get "/incoming".
  Press("uploadToBrowse");
  EXPECT_EQ(prompt, "Upload files to which remote folder?");
  EXPECT_EQ(Text("uploadTo"), "/incoming");
  EXPECT_EQ(dialog->Task().uploadTo, "/incoming");

  Press("newTask");
  QTest::keyClicks(Edit("downloadFrom"), "/outgoing");
  Press("downloadFromBrowse");
  // The new task browses with the current connection, which cannot connect, so the text typed
  // before the press stays.
  EXPECT_EQ(Shown(), (Strings{"Cannot connect to Harbell.\t"}));
  EXPECT_EQ(Text("downloadFrom"), "/outgoing");
}

}  // namespace
}  // namespace quillon
