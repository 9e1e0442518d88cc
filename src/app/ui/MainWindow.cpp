/*
 * The main window: a local and a remote browser panel, a row of buttons and an activity log,
 * placed from MainWindowLayout on each resize and persisted in the program's INI file. Connecting
 * runs through the remote panel with callbacks: ConnectProfile starts it, then Connected and
 * Browsed finish the setup, or ConnectFailed reports it. DisconnectProfile saves the last folders
 * and resets the profile, the switches and the caption. Upload and Download hand the browsing
 * session's connection to a transfer job, run it under a progress dialog, then connect the panel
 * again (Reconnected). `transferring_` is set from the handover until Reconnected and blocks
 * buttons, menus and closing meanwhile; UpdateButtons derives the buttons from it and the panel's
 * state.
 */
#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <memory>

#include "app/ConnectRules.h"
#include "app/ui/ActivityLogWidget.h"
#include "common/ui/InformationDialog.h"
#include "crypto/ui/KeyDialog.h"
#include "localfs/ui/CDirComboEx.h"
#include "localfs/ui/CDirList.h"
#include "localfs/ui/LocalBrowserPanel.h"
#include "profiles/IniFile.h"
#include "profiles/KeyPrompts.h"
#include "profiles/ProfileEditor.h"
#include "profiles/ProfileStore.h"
#include "profiles/SessionOptions.h"
#include "profiles/ui/ConnectionManagerDialog.h"
#include "profiles/ui/SessionOptionsDialog.h"
#include "remote/ConnectionWorker.h"
#include "remote/RemotePaths.h"
#include "remote/ui/CFTPComboEx.h"
#include "remote/ui/CFTPList.h"
#include "remote/ui/RemoteBrowserPanel.h"
#include "remote/ui/TrustDialog.h"
#include "tasks/ProgramTransferSettings.h"
#include "transfer/DownloadManager.h"
#include "transfer/UploadManager.h"
#include "transfer/ui/TransferProgressDialog.h"

namespace quillon {
namespace {

// Copies a layout rectangle onto a widget's geometry.
void Place(QWidget* widget, const Rect& r) { widget->setGeometry(r.x, r.y, r.width, r.height); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Converts a selected remote list row into the entry a download job is given.
RemoteEntry ToRemoteEntry(const RemoteListItem& item) {
  RemoteEntry entry;
  entry.path = item.path;
  entry.name = item.Name();
  entry.isFolder = item.folder;
  entry.size = item.size;
  entry.lastWrite = item.time;
  return entry;
}

}  // namespace

MainWindow::MainWindow(MainApp& app, QWidget* parent)
    : QDialog(parent), app_(app), profileFile_(app.ProfileFile()) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  // Only a stored 1 turns minimizing during transfers on; any other value leaves it off.
  minimize_ = ReadProgramNumber(profileFile_, kMinimizeWndDuringTransfer) == 1;
  BuildControls();

  // Failed connections of the transfer lanes land here as red lines, from any thread.
  QPointer<ActivityLogWidget> log = log_;
  // The lambda holds a QPointer, so a line posted after the log widget is gone is dropped; the
  // destructor also clears the poster.
  app_.SetConnectFailedPoster([log](std::string text, int32_t colour) {
    if (log) log->AddLine(text, colour);
  });

  log_->AddLine("Ready", colour::kBlack);
  // A stored size below the minimum is raised to it, e.g. a stored width of 0 gives
  // kMinClientWidth.
  int width = std::max(ReadProgramNumber(profileFile_, kWinW), kMinClientWidth);
  int height = std::max(ReadProgramNumber(profileFile_, kWinH), kMinClientHeight);
  resize(width, height);
  // Centres the window in the primary screen's available area; with no screen the position is left
  // as it is.
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  setWindowTitle(kCaptionNeverConnected);
  log_->AddLine(
      "Click 'Connect' to get connected, or click 'Schedule' to create an automatic file transfer "
      "task......",
      colour::kBlack);

  // The local side starts at the top folder.
  localPanel_->GoTo("/");

  // Auto-connect happens only for a slot in 0..19 whose profile reads back; otherwise the
  // connection manager opens only when the file holds no profile at all.
  int32_t autoConnect = ReadProgramNumber(profileFile_, kAutoConnect);
  if (autoConnect >= 0 && autoConnect <= 19 &&
      ReadProfile(autoConnect, app_.currentProfile, profileFile_)) {
    // Connect once the window is up, as a user would see it.
    QTimer::singleShot(0, this, &MainWindow::ConnectProfile);
  } else if (!HasAnyProfile(profileFile_)) {
    // A newcomer starts by telling the program about a server.
    QTimer::singleShot(0, this, &MainWindow::OpenConnectionManager);
  }
  // Sets the not-connected button states before the deferred connect or dialog runs.
  UpdateButtons();
}

// Detaches the log from the poster and the remote list, then drops the connection; the widgets are
// deleted afterwards as children of this window.
MainWindow::~MainWindow() {
  app_.SetConnectFailedPoster(nullptr);
  remotePanel_->List().SetActivityLog(nullptr);
  remotePanel_->Disconnect();
}

CDirList& MainWindow::LocalList() { return localPanel_->List(); }

// Gives the remote session the program's trust store and the asker that decides about unknown
// servers; BuildControls passes the window's own dialog.
void MainWindow::SetTrustAsker(TrustAsker* asker) {
  remotePanel_->List().Session().SetTrust(&app_.Trust(), asker);
}
CFTPList& MainWindow::RemoteList() { return remotePanel_->List(); }

void MainWindow::BuildControls() {
  MessagePresenter& messages = app_.Messages();

  localPanel_ = new LocalBrowserPanel(messages, this);
  // Connections are made with the session itself, so that this window words their failures in
  // its own order; the lanes go through MainApp, which reports them as they happen.
  FtpConnector& connector = app_.Session() ? *app_.Session() : app_.Connector();
  remotePanel_ = new RemoteBrowserPanel(connector, messages, app_.currentProfile, this);
  remotePanel_->setObjectName(QStringLiteral("remotePanel"));
  remotePanel_->SetFolderFieldShown(false);
  remotePanel_->SetHistoryKeepsRequested(true);
  remotePanel_->List().SetTextColour(QColor(136, 0, 0));
  log_ = new ActivityLogWidget(this);
  remotePanel_->List().SetActivityLog(log_);
  // The trust dialog is owned here and handed to the session as a raw pointer.
  trustDialog_ = std::make_unique<DialogTrustAsker>(this);
  SetTrustAsker(trustDialog_.get());

  // Buttons are made with autoDefault off so Enter does not press whichever button has focus; Exit
  // alone is made the default.
  auto button = [this](const QString& text, const QString& name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
  };
  connect_ = button(QStringLiteral("Connect"), QStringLiteral("connectButton"));
  cancelConnect_ = button(QStringLiteral("Cancel"), QStringLiteral("cancelConnectButton"));
  cancelConnect_->setToolTip(QStringLiteral("Stop connecting"));
  disconnect_ = button(QStringLiteral("Disconnect"), QStringLiteral("disconnectButton"));
  connectionManager_ =
      button(QStringLiteral("Sites..."), QStringLiteral("connectionManagerButton"));
  connectionManager_->setToolTip(
      QStringLiteral("Connection manager: add, edit and choose servers"));
  upload_ = button(QString(), QStringLiteral("uploadButton"));
  upload_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  upload_->setIconSize(QSize(32, 32));
  upload_->setToolTip(QStringLiteral("Upload"));
  download_ = button(QString(), QStringLiteral("downloadButton"));
  download_->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
  download_->setIconSize(QSize(32, 32));
  download_->setToolTip(QStringLiteral("Download"));
  schedule_ = button(QStringLiteral("Schedule"), QStringLiteral("scheduleButton"));
  exit_ = button(QStringLiteral("Exit"), QStringLiteral("exitButton"));
  exit_->setDefault(true);
  logText_ = button(QStringLiteral("L"), QStringLiteral("logTextButton"));
  options_ = button(QStringLiteral("..."), QStringLiteral("optionsButton"));
  encrypt_ = new QCheckBox(QStringLiteral("Encrypt"), this);
  encrypt_->setObjectName(QStringLiteral("encryptBox"));
  decrypt_ = new QCheckBox(QStringLiteral("Decrypt"), this);
  decrypt_->setObjectName(QStringLiteral("decryptBox"));
  indicator_ = new QLabel(this);
  indicator_->setObjectName(QStringLiteral("cryptIndicator"));
  // Hidden until UpdateIndicator finds encrypt or decrypt mode on.
  indicator_->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
  indicator_->setToolTip(QStringLiteral("Transfers are encrypted"));
  indicator_->hide();
  // Cancel and Disconnect take the Connect button's place (see ApplyLayout); UpdateButtons decides
  // which of the three is visible.
  cancelConnect_->hide();
  disconnect_->hide();

  connect(connect_, &QPushButton::clicked, this, &MainWindow::ConnectClicked);
  connect(cancelConnect_, &QPushButton::clicked, this, &MainWindow::CancelConnect);
  // The Disconnect button saves the folders with `save` true, so a locked profile's RemoteDir is
  // stored too.
  connect(disconnect_, &QPushButton::clicked, this, [this] { DisconnectProfile(true); });
  connect(connectionManager_, &QPushButton::clicked, this, &MainWindow::OpenConnectionManager);
  connect(upload_, &QPushButton::clicked, this, &MainWindow::Upload);
  connect(download_, &QPushButton::clicked, this, &MainWindow::Download);
  connect(encrypt_, &QCheckBox::clicked, this, &MainWindow::EncryptClicked);
  connect(decrypt_, &QCheckBox::clicked, this, &MainWindow::DecryptClicked);
  connect(options_, &QPushButton::clicked, this, &MainWindow::SessionOptions);
  connect(logText_, &QPushButton::clicked, this, &MainWindow::ShowActivityText);
  connect(schedule_, &QPushButton::clicked, this, &MainWindow::OpenTaskManager);
  // Exit goes through accept, which asks before dropping a connection and stores the window size.
  connect(exit_, &QPushButton::clicked, this, &MainWindow::accept);

  // Button enabling: the side that has the focus or was clicked decides.
  CDirList& local = localPanel_->List();
  // Upload needs a connection, no running transfer and a local selection, checked afresh on each
  // click.
  connect(&local, &FileListView::listClicked, this, [this] {
    upload_->setEnabled(IsConnected() && !transferring_ && LocalList().HasSelection());
  });
  connect(&local, &FileListView::focusEntered, this, [this] {
    upload_->setEnabled(IsConnected() && !transferring_ && LocalList().HasSelection());
    // Focus on one side turns the other side's transfer button off, so at most one of Upload and
    // Download is enabled from focus.
    download_->setEnabled(false);
  });
  connect(&local, &CDirList::selectedItemsChanged, this, [this] {
    // Selection changes count only while the local list has focus, so they do not undo the state
    // the focused remote side set.
    if (LocalList().hasFocus())
      upload_->setEnabled(IsConnected() && !transferring_ && LocalList().HasSelection());
  });
  // A new local folder clears the selection, so Upload goes off until something is chosen.
  connect(localPanel_, &BrowserPanel::historyReset, this, [this] { upload_->setEnabled(false); });

  CFTPList& remote = remotePanel_->List();
  auto remoteSelection = [this] {
    download_->setEnabled(IsConnected() && !transferring_ && !RemoteList().SelectedItems().empty());
  };
  connect(&remote, &FileListView::listClicked, this, remoteSelection);
  connect(&remote, &FileListView::focusEntered, this, [this, remoteSelection] {
    remoteSelection();
    upload_->setEnabled(false);
  });
  connect(remote.selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this, remoteSelection] {
            if (RemoteList().hasFocus()) remoteSelection();
          });
  connect(remotePanel_, &BrowserPanel::historyReset, this,
          [this] { download_->setEnabled(false); });
  // A connection lost while browsing is handled like pressing Disconnect, folders saved.
  connect(remotePanel_, &RemoteBrowserPanel::connectionLost, this,
          [this] { DisconnectProfile(true); });
  // Connecting, navigating and listing change the panel's busy state; the buttons follow it.
  connect(remotePanel_, &RemoteBrowserPanel::busyChanged, this, [this] { UpdateButtons(); });
}

// ----------------------------------------------------------------------------------------------
// Layout

void MainWindow::ApplyLayout() {
  // The same rectangle holds Connect, Cancel and Disconnect, one of which is visible at a time.
  MainWindowLayout l = MainWindowLayout::For(width(), height());
  Place(localPanel_, l.localPanel);
  Place(connect_, l.connect);
  Place(cancelConnect_, l.connect);
  Place(disconnect_, l.connect);
  Place(connectionManager_, l.connectionManager);
  Place(encrypt_, l.encrypt);
  Place(upload_, l.upload);
  Place(download_, l.download);
  Place(decrypt_, l.decrypt);
  Place(remotePanel_, l.remotePanel);
  Place(schedule_, l.schedule);
  Place(exit_, l.exit);
  Place(logText_, l.logText);
  Place(options_, l.options);
  Place(indicator_, l.indicator);
  Place(log_, l.activityLog);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ApplyLayout();
  // `repaint_` decides from the new size whether the whole window is repainted.
  if (repaint_.Resized(width(), height())) update();
}

// The `||` skips the height write once the width write fails; either failure logs one line.
void MainWindow::StoreSize() {
  if (!WriteProgramNumber(profileFile_, kWinW, width()) ||
      !WriteProgramNumber(profileFile_, kWinH, height()))
    NotSaved("the window size");
}

void MainWindow::NotSaved(const std::string& what) {
  // The setting holds for this session; the log says that it will not be there next time.
  AddLine("Cannot write " + profileFile_ + ": " + what + " is not saved.", colour::kRed);
}

// ----------------------------------------------------------------------------------------------
// Connecting

bool MainWindow::IsConnected() const { return remotePanel_->IsConnected(); }
bool MainWindow::IsConnecting() const { return remotePanel_->IsConnecting(); }
// Busy covers the panel's own work and a running transfer job.
bool MainWindow::IsBusy() const { return remotePanel_->IsBusy() || transferring_; }

void MainWindow::AddLine(const std::string& text, int32_t colour) { log_->AddLine(text, colour); }

// Upload and Download are only forced off here; turning them on is left to the list signals, which
// also need a selection. Options is on only while connected and the profile's DisableOptions key
// is not 1.
void MainWindow::UpdateButtons() {
  const bool connected = IsConnected();
  const bool connecting = IsConnecting();
  connect_->setVisible(!connected && !connecting && !transferring_);
  cancelConnect_->setVisible(connecting && !transferring_);
  disconnect_->setVisible(connected || transferring_);
  disconnect_->setEnabled(!transferring_);
  connectionManager_->setEnabled(!transferring_);
  if (!connected || transferring_) {
    upload_->setEnabled(false);
    download_->setEnabled(false);
  }
  options_->setEnabled(connected &&
                       ReadNumber(app_.currentProfile.slot, "DisableOptions", profileFile_) != 1);
}

// The Connect button always uses slot 0; other slots are reached through the connection manager.
void MainWindow::ConnectClicked() {
  if (!ReadProfile(0, app_.currentProfile, profileFile_)) {
    // Nothing in slot 0 yet: the connection manager is where a server is added.
    if (ReadText(0, "Address", profileFile_).empty()) {
      OpenConnectionManager();
      return;
    }
    // Slot 0 has an address but did not read back as a whole profile.
    app_.Messages().Show("Invalid configuration.");
    return;
  }
  if (!AskPasswordIfNeeded(app_.currentProfile)) return;
  ConnectProfile();
}

bool MainWindow::AskPasswordIfNeeded(ConnectionProfile& profile) {
  // No prompt for a locked profile, a saved or already known password, an empty user name or
  // "anonymous"; e.g. user "bob", empty password, savePassword off, unlocked: prompt.
  if (profile.locked || profile.savePassword || profile.userName.empty() ||
      !profile.password.empty() || profile.userName == "anonymous")
    return true;
  QInputDialog prompt(this);
  prompt.setObjectName(QStringLiteral("passwordPrompt"));
  prompt.setWindowTitle(QStringLiteral("Harbell"));
  prompt.setLabelText(Q("Password of " + profile.userName + " on " + DisplayName(profile) + ":"));
  prompt.setTextEchoMode(QLineEdit::Password);
  // Cancelling stops the connect; an accepted password goes into the profile and is not written to
  // the file here.
  if (prompt.exec() != QDialog::Accepted) return false;
  profile.password = prompt.textValue().toStdString();
  return true;
}

void MainWindow::ConnectTo(int slot, const std::string& typedPassword) {
  // Any current or pending connection is dropped first, its folders saved, before the slot is
  // loaded afresh.
  if (IsConnected() || IsConnecting()) DisconnectProfile(true);
  if (!ReadProfile(slot, app_.currentProfile, profileFile_)) {
    app_.Messages().Show("Invalid configuration.");
    return;
  }
  // A password typed in the connection manager wins unless the profile is locked; an empty one
  // leaves the loaded password, so AskPasswordIfNeeded may still prompt.
  if (!typedPassword.empty() && !app_.currentProfile.locked)
    app_.currentProfile.password = typedPassword;
  if (!AskPasswordIfNeeded(app_.currentProfile)) return;
  ConnectProfile();
}

void MainWindow::OpenConnectionManager() {
  if (transferring_) return;
  // The dialog opens on the connected slot, or on slot 0 when nothing is connected.
  const int current = IsConnected() ? app_.currentProfile.slot : -1;
  ConnectionManagerDialog dialog(profileFile_, app_.Messages(), this);
  dialog.SelectSlot(current >= 0 ? current : 0);
  if (dialog.exec() != QDialog::Accepted) return;
  // Accepting without a chosen connection does nothing.
  if (auto chosen = dialog.ChosenConnection()) ConnectTo(chosen->slot, chosen->password);
}

void MainWindow::ConnectProfile() {
  ConnectionProfile& profile = app_.currentProfile;
  // Modes follow the stored keys, e.g. key name and key set with no decryption key: encrypt on,
  // decrypt off. A key marked bound disables its box so the mode cannot be switched by hand.
  app_.encryptMode = EncryptModeFor(profile) ? 1 : 0;
  app_.decryptMode = DecryptModeFor(profile) ? 1 : 0;
  encrypt_->setChecked(app_.encryptMode);
  decrypt_->setChecked(app_.decryptMode);
  encrypt_->setEnabled(!profile.encryptionKeyBound);
  decrypt_->setEnabled(!profile.decryptionKeyBound);

  AddLine(" ", colour::kBlack);
  AddLine("Starting a new session.", colour::kBlack);
  AddLine(DisplayName(profile) + ": Trying to connect......", colour::kBlack);
  remotePanel_->SetProfile(profile);
  // The callback runs once the attempt ends; UpdateButtons right after shows Cancel for the
  // pending attempt.
  remotePanel_->Connect([this](bool ok, const std::string& error) {
    if (ok)
      Connected();
    else
      ConnectFailed(error);
  });
  UpdateButtons();
}

// UpdateButtons first brings Connect back; the error is kept in MainApp, logged in red, and a
// message box follows.
void MainWindow::ConnectFailed(const std::string& error) {
  const ConnectionProfile& profile = app_.currentProfile;
  UpdateButtons();
  app_.SetLastConnectionError(error);
  AddLine(profile.name + ": Cannot be connected.", colour::kBlack);
  AddLine(error, colour::kRed);
  app_.Messages().Show("Cannot connect to the server.");
}

// Does nothing unless an attempt is pending; unlike DisconnectProfile it saves no folders.
void MainWindow::CancelConnect() {
  if (!IsConnecting()) return;
  remotePanel_->Disconnect();
  AddLine(DisplayName(app_.currentProfile) + ": Connecting canceled.", colour::kDarkRed);
  UpdateButtons();
}

void MainWindow::Connected() {
  const ConnectionProfile& profile = app_.currentProfile;
  // The connected slot is stored as the last session; a failed write only logs.
  if (!WriteProgramNumber(profileFile_, kLastSessionID, profile.slot)) NotSaved("the last server");
  UpdateButtons();
  AddLine(DisplayName(profile) + ": Connected.", colour::kBlack);
  remotePanel_->StartKeepAlive();

  // E.g. no RemoteDir, unlocked, session login folder "/home/bob": start "/home/bob" and the line
  // "Browsing remote folder: /home/bob".
  const std::string start = StartFolder(profile, remotePanel_->List().Session().LoginFolder());
  AddLine(BrowsingLine(profile, start), colour::kBlack);
  GoToRemotePath(start, [this](bool ok) { Browsed(ok); });
}

// Finishes connecting once the start folder was listed; the caption changes only here, so a
// refused folder never shows as connected.
void MainWindow::Browsed(bool ok) {
  const ConnectionProfile& profile = app_.currentProfile;
  if (!ok) {
    app_.Messages().Show("Connection refused.    ", MessageButtons::Ok, MessageIcon::Information);
    // A refused start folder drops the connection without `save`, so a locked profile's RemoteDir
    // is not overwritten.
    DisconnectProfile(false);
    return;
  }
  // A folder that cannot be shown leaves the local side where it was.
  if (!profile.localDir.empty()) GoToLocalPath(profile.localDir);
  UpdateButtons();
  UpdateIndicator();
  setWindowTitle(Q(ConnectedCaption(profile)));
  // Per-profile keys can switch the boxes off after ConnectProfile enabled them.
  if (ReadNumber(profile.slot, "DisableEncryption", profileFile_) == 1) encrypt_->setEnabled(false);
  if (ReadNumber(profile.slot, "DisableDecryption", profileFile_) == 1) decrypt_->setEnabled(false);
}

void MainWindow::DisconnectProfile(bool save) {
  // The remote folder is read before the panel disconnects.
  const std::string remotePath = remotePanel_->CurrentFolder();
  remotePanel_->Disconnect();
  ConnectionProfile& profile = app_.currentProfile;
  if (!SaveFolders(profile, localPanel_->CurrentFolder(), remotePath, save, profileFile_))
    NotSaved("the last folders");
  AddLine(profile.name + ": Disconnected.", colour::kBlack);

  // Resets to the not-connected state: slot -1 makes a later SaveFolders write nothing, and both
  // boxes are enabled again since a bound key may have disabled them.
  app_.encryptMode = app_.decryptMode = 0;
  profile.slot = -1;
  profile.address.clear();
  encrypt_->setChecked(false);
  decrypt_->setChecked(false);
  encrypt_->setEnabled(true);
  decrypt_->setEnabled(true);
  indicator_->hide();
  UpdateButtons();
  setWindowTitle(kCaptionDisconnected);
}

// The remote panel does the check; a lost connection comes back through its connectionLost signal.
void MainWindow::KeepAliveCheck() { remotePanel_->CheckConnection(); }

// ----------------------------------------------------------------------------------------------
// Folders

bool MainWindow::GoToLocalPath(const std::string& path) { return localPanel_->GoTo(path); }

// Navigation is asynchronous; `done` gets whether the folder could be listed.
void MainWindow::GoToRemotePath(const std::string& path, std::function<void(bool)> done) {
  remotePanel_->Navigate(path, std::move(done));
}

// ----------------------------------------------------------------------------------------------
// Encryption switches

bool MainWindow::EncryptionKeyPrompt() {
  ConnectionProfile& profile = app_.currentProfile;
  auto entered =
      KeyDialog::Ask(quillon::EncryptionKeyPrompt(profile, profileFile_), app_.Messages(), this);
  if (!entered) return false;
  if (!StoreEncryptionKey(*entered, profile, profileFile_)) NotSaved("the encryption key");
  return true;
}

bool MainWindow::DecryptionKeyPrompt() {
  ConnectionProfile& profile = app_.currentProfile;
  auto entered =
      KeyDialog::Ask(quillon::DecryptionKeyPrompt(profile, profileFile_), app_.Messages(), this);
  if (!entered) return false;
  if (!StoreDecryptionKey(*entered, profile, profileFile_)) NotSaved("the decryption key");
  return true;
}

void MainWindow::EncryptClicked() {
  // Without a connection a click is undone.
  if (!IsConnected()) {
    encrypt_->setChecked(false);
    return;
  }
  // `switchedOn` is read before the mode is updated, so the key is asked for only on an off-to-on
  // change; cancelling turns box and mode off again.
  bool switchedOn = encrypt_->isChecked() && !app_.encryptMode;
  app_.encryptMode = encrypt_->isChecked();
  if (switchedOn && !EncryptionKeyPrompt()) {
    encrypt_->setChecked(false);
    app_.encryptMode = 0;
  }
  UpdateIndicator();
}

void MainWindow::DecryptClicked() {
  if (!IsConnected()) {
    decrypt_->setChecked(false);
    return;
  }
  // Mirrors EncryptClicked for the decryption key.
  bool switchedOn = decrypt_->isChecked() && !app_.decryptMode;
  app_.decryptMode = decrypt_->isChecked();
  if (switchedOn && !DecryptionKeyPrompt()) {
    decrypt_->setChecked(false);
    app_.decryptMode = 0;
  }
  UpdateIndicator();
}

void MainWindow::UpdateIndicator() { indicator_->setVisible(app_.encryptMode || app_.decryptMode); }

// ----------------------------------------------------------------------------------------------
// Transfers

void MainWindow::Upload() {
  // Uploads are always encrypted: with encrypt mode off the key prompt comes first, and cancelling
  // it stops the upload.
  if (transferring_ || !IsConnected()) return;
  if (!app_.encryptMode) {
    if (!EncryptionKeyPrompt()) return;
    app_.encryptMode = 1;
    encrypt_->setChecked(true);
    UpdateIndicator();
  }
  const std::string local = localPanel_->CurrentFolder();
  if (local.empty()) {
    app_.Messages().Show("Cannot access this folder.");
    return;
  }
  std::vector<LocalEntry> selected = LocalList().SelectedEntries();
  // The overwrite warning is asked only with something selected, warnings on (level below 1) and
  // remote backups off.
  if (!selected.empty() && app_.warningLevel < 1 && !app_.currentProfile.backupRemoteFile &&
      app_.Messages().Show(
          "All files and folders in remote computer will be overwritten without asking.\n\n"
          "If you don't want this to happen, Click Cancel and rename the files or folders first.",
          MessageButtons::OkCancel) != MessageAnswer::Ok)
    return;
  // While the question was open the keep-alive check may have found the server gone.
  if (!IsConnected()) {
    app_.Messages().Show("Not connected or connection lost.");
    return;
  }

  // The browsing connection builds the jobs: taken over, checked alive, held to the end.
  transferring_ = true;
  remotePanel_->StopKeepAlive();
  UpdateButtons();
  const std::string target = remotePanel_->CurrentFolder();
  // The browsing session gives its connection to the callback; the folders and selection are
  // captured by value.
  RemoteList().Session().HandOver(
      [this, local, target, selected](std::shared_ptr<FtpConnection> connection) {
        UploadManager job(MakeTransferSettings(app_, profileFile_), app_.Connector(),
                          app_.Messages(), clock_);
        job.SetSourceBase(local);
        job.SetDestinationBase(target);
        BuildAndRun(job, std::move(connection), true, [&] {
          for (const LocalEntry& entry : selected) job.AddSelectedItem(entry);
        });
      });
}

// Unlike Upload, cancelling the decryption prompt does not stop the download; files come down with
// decrypt mode off.
void MainWindow::Download() {
  if (transferring_) return;
  if (!app_.decryptMode && DecryptionKeyPrompt()) {
    app_.decryptMode = 1;
    decrypt_->setChecked(true);
    UpdateIndicator();
  }
  if (!IsConnected()) {
    app_.Messages().Show("Not connected or connection lost.");
    DisconnectProfile(true);
    return;
  }
  std::string local = localPanel_->CurrentFolder();
  if (local.empty()) {
    app_.Messages().Show("Cannot download to this folder.");
    return;
  }
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  const std::vector<RemoteListItem> selected = RemoteList().SelectedItems();

  transferring_ = true;
  remotePanel_->StopKeepAlive();
  UpdateButtons();
  const std::string source = remotePanel_->CurrentFolder();
  RemoteList().Session().HandOver(
      [this, local, source, selected](std::shared_ptr<FtpConnection> connection) {
        // Without a connection the transfer flag is cleared and the window shows the disconnected
        // state.
        if (!connection) {
          transferring_ = false;
          app_.Messages().Show("Not connected or connection lost.");
          DisconnectProfile(true);
          return;
        }
        DownloadManager job(MakeTransferSettings(app_, profileFile_), app_.Connector(),
                            app_.Messages(), clock_);
        job.SetDestinationBase(local == "/" ? std::string() : local);
        job.SetSourceBase(source);
        BuildAndRun(job, std::move(connection), false, [&] {
          for (const RemoteListItem& item : selected) job.AddSelectedItem(ToRemoteEntry(item));
        });
      });
}

// The held connection serves the job while addSelection adds the chosen entries; it is then taken
// back from the job and closed in the background before the job runs.
void MainWindow::BuildAndRun(CFTPMgr& job, std::shared_ptr<FtpConnection> connection, bool upload,
                             const std::function<void()>& addSelection) {
  const ConnectionProfile& profile = app_.currentProfile;
  job.SetActivityLog(log_);
  job.SetBinary(profile.binaryMode);
  job.SetMaxThreads(profile.threadCount);
  job.HoldBuildingConnection(connection);
  addSelection();
  job.SetBuildingConnection(nullptr);
  ConnectionWorker::CloseInBackground(std::move(connection));
  RunTransferJob(job, minimize_, upload);
}

// The flag and keep-alive are set again, so this method holds the same state whoever calls it.
void MainWindow::RunTransferJob(CFTPMgr& job, bool minimize, bool upload) {
  transferring_ = true;
  remotePanel_->StopKeepAlive();
  UpdateButtons();
  // With nothing queued no progress window appears, but the panel still reconnects below.
  if (job.QueueLength() > 0) {
    // The progress window stands in for this one. (Hiding a dialog ends its own exec(): this
    // window runs under the application's event loop, see main.cpp.)
    if (minimize) hide();
    {
      // The dialog lives in its own block so it is destroyed before this window is shown again.
      TransferProgressDialog progress(job, minimize, minimize ? nullptr : this);
      progress.Run();
    }
    if (minimize) {
      show();
      raise();
      activateWindow();
    }
  }
  const ConnectionProfile& profile = app_.currentProfile;
  // The delete-after option for the transfer's direction also removes source folders the job
  // emptied.
  if ((upload && profile.deleteAfterUpload) || (!upload && profile.deleteAfterDownload))
    job.RemoveEmptiedSourceFolders();

  localPanel_->Refresh();
  if (!upload) LocalList().setFocus();
  // The browsing connection was handed to the job, so the panel connects anew; `transferring_`
  // stays set until Reconnected.
  remotePanel_->Connect([this](bool ok, const std::string& error) { Reconnected(ok, error); });
}

// Ends a transfer: the flag clears whatever the outcome, and a failed reconnect leaves the window
// disconnected with folders saved.
void MainWindow::Reconnected(bool ok, const std::string& error) {
  transferring_ = false;
  if (!ok) {
    // The window shows what is: no connection.
    app_.SetLastConnectionError(error);
    AddLine(app_.currentProfile.name + ": Cannot be connected.", colour::kBlack);
    AddLine(error, colour::kRed);
    DisconnectProfile(true);
    return;
  }
  remotePanel_->StartKeepAlive();
  remotePanel_->Refresh();
  UpdateButtons();
  // A file chosen in the local list while the window connected again found Upload off: the
  // focused list decides again, as a click on it would.
  if (LocalList().hasFocus()) upload_->setEnabled(LocalList().HasSelection());
}

// ----------------------------------------------------------------------------------------------
// Other buttons, the options menu and closing

void MainWindow::SessionOptions() {
  // Reachable only while connected (see UpdateButtons); changed options apply to the current
  // profile and are written to its section.
  ConnectionProfile& profile = app_.currentProfile;
  SessionOptionsRequest request;
  request.mode = SessionOptionsMode::Profile;
  request.options = SessionOptionsOfProfile(profile, profileFile_);
  request.profileSlot = profile.slot;
  request.savePassword = profile.savePassword;
  request.profileFile = profileFile_;
  if (auto options = SessionOptionsDialog::Ask(request, app_.Messages(), this)) {
    if (!StoreSessionOptions(*options, profile, profileFile_)) NotSaved("the session options");
  }
}

void MainWindow::ShowActivityText() {
  InformationDialog dialog(this);
  // The dialog shows a copy of the whole log text.
  dialog.Append(log_->AllText());
  dialog.exec();
}

void MainWindow::OpenTaskManager() {
  // No handler set means the button and menu item do nothing.
  if (openTaskManager_) openTaskManager_(this);
}

void MainWindow::ToggleWarnings() {
  // Any level below 1 becomes 2 (warnings off) and any other becomes 0, e.g. 0 gives 2 and 2 gives
  // 0.
  app_.warningLevel = app_.warningLevel < 1 ? 2 : 0;
  if (!WriteProgramNumber(profileFile_, kSuppressWarningLevel, app_.warningLevel))
    NotSaved("the warning switch");
}

void MainWindow::ToggleMinimize() {
  // Takes effect at the next transfer, since RunTransferJob is passed `minimize_` then.
  minimize_ = !minimize_;
  if (!WriteProgramNumber(profileFile_, kMinimizeWndDuringTransfer, minimize_ ? 1 : 0))
    NotSaved("the minimize switch");
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("optionsMenu"));
  QAction* tasks = menu.addAction(QStringLiteral("Harbell Task Manager"));
  QAction* sites = menu.addAction(QStringLiteral("Connection Manager..."));
  sites->setEnabled(!transferring_);
  menu.addSeparator();
  QAction* warnings = menu.addAction(QStringLiteral("Display warning messages"));
  warnings->setCheckable(true);
  warnings->setChecked(app_.warningLevel < 2);
  QAction* minimize = menu.addAction(QStringLiteral("Minimize Harbell during File Transfer"));
  minimize->setCheckable(true);
  minimize->setChecked(minimize_);
  // menu.exec blocks until an item is chosen or the menu closes; null matches no action.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == tasks) OpenTaskManager();
  if (chosen == sites) OpenConnectionManager();
  if (chosen == warnings) ToggleWarnings();
  if (chosen == minimize) ToggleMinimize();
}

void MainWindow::accept() {
  // Exit and Enter land here; during a transfer they do nothing.
  if (transferring_) return;
  bool connected = IsConnected() || IsConnecting();
  if (connected &&
      app_.Messages().Show("You are currently connected to a server. Disconnect it?   ",
                           MessageButtons::YesNo) != MessageAnswer::Yes)
    return;
  // Locked profiles get their RemoteDir saved only when a connection was up or pending.
  DisconnectProfile(connected);
  StoreSize();
  done(QDialog::Accepted);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing from the title bar is refused while connected, connecting or transferring; Disconnect
  // or Exit comes first.
  if (IsConnected() || IsConnecting() || transferring_) {
    app_.Messages().Show("You are currently connected to a server. ");
    event->ignore();
    return;
  }
  StoreSize();
  done(QDialog::Rejected);
  event->accept();
}

}  // namespace quillon
