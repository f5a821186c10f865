/*
 * Builds the settings dialog's server page as one form whose fields are switched on or off by the
 * chosen protocol, copies the form to and from a TAppSettings, and lets the user fetch and trust a
 * server key. Fill loads the widgets from settings and Take writes them back; both go through
 * Protocol, which turns the combo's position into a row of the Choices table. ProtocolChanged runs
 * after construction, after each Fill, on each protocol change and on each TLS toggle, so the
 * enabled states follow the shown values. TrustServerKey works on a settings object built from the
 * current, unsaved fields, so a key can be checked before the dialog is closed and saved.
 */
#include "ui/server_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/server_trust.h"
#include "store/app_settings.h"

namespace {

// Caption of every message box this page raises.
const QString Title = QStringLiteral("Arkwell");

// The choices of "Протокол:", in order, and the settings' word of each.
struct TProtocolChoice {
  const char* Text;
  const char* Word;
};
// The combo's items are added from this table in its order, and both Protocol and Fill go from a
// combo position to a row here, so a new protocol needs only a row plus its case in
// ProtocolChanged.
constexpr TProtocolChoice Choices[] = {
    {"FTP", "ftp"}, {"FTPS (явный TLS)", "ftps"}, {"SFTP", "sftp"}, {"WebDAV", "webdav"}, {"S3", "s3"}};

// The line edit is owned by `parent` and carries an object name, so it can be found by that name.
QLineEdit* NewField(const QString& objectName, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(objectName);
  return field;
}

}  // namespace

// `trust` is kept as given, null included; Prompts is a reference, so the caller's prompts must
// outlive this page.
TServerPage::TServerPage(IServerTrust* trust, TDialogPrompts& prompts, QWidget* parent)
    : QWidget(parent), Trust(trust), Prompts(prompts) {
  ProtocolBox = new QComboBox(this);
  ProtocolBox->setObjectName(QStringLiteral("FtpProtocolBox"));
  for (const TProtocolChoice& choice : Choices) ProtocolBox->addItem(QString::fromUtf8(choice.Text));
  HostField = NewField(QStringLiteral("FtpHostField"), this);
  PortField = NewField(QStringLiteral("FtpPortField"), this);
  PortField->setMaximumWidth(80);
  UserField = NewField(QStringLiteral("FtpUserField"), this);
  PasswordField = NewField(QStringLiteral("FtpPasswordField"), this);
  PasswordField->setEchoMode(QLineEdit::Password);
  PathField = NewField(QStringLiteral("FtpPathField"), this);
  PassiveCheck = new QCheckBox(QStringLiteral("Подключиться в пассивном режиме"), this);
  PassiveCheck->setObjectName(QStringLiteral("FtpPassiveCheck"));
  TlsCheck = new QCheckBox(QStringLiteral("Защищённое соединение (HTTPS)"), this);
  TlsCheck->setObjectName(QStringLiteral("FtpTlsCheck"));
  RegionField = NewField(QStringLiteral("FtpRegionField"), this);
  KeyFileField = NewField(QStringLiteral("FtpKeyFileField"), this);
  KeyFileButton = new QPushButton(QStringLiteral("..."), this);
  KeyFileButton->setObjectName(QStringLiteral("FtpKeyFileButton"));
  KeyFileButton->setAutoDefault(false);
  KeyFileButton->setFixedWidth(32);
  KeepRemoteBox = new QSpinBox(this);
  KeepRemoteBox->setObjectName(QStringLiteral("FtpKeepRemoteBox"));
  KeepRemoteBox->setRange(0, 999);
  KeepRemoteBox->setMaximumWidth(80);
  // Not auto-default, so pressing Enter in a field of the enclosing dialog does not fetch a key.
  TrustButton = new QPushButton(QStringLiteral("Доверять этому ключу"), this);
  TrustButton->setObjectName(QStringLiteral("FtpTrustButton"));
  TrustButton->setAutoDefault(false);

  auto* keyRow = new QHBoxLayout;
  keyRow->addWidget(KeyFileField, 1);
  keyRow->addWidget(KeyFileButton);
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setHorizontalSpacing(8);
  form->setVerticalSpacing(6);
  form->addRow(QStringLiteral("Протокол:"), ProtocolBox);
  form->addRow(QStringLiteral("Хост:"), HostField);
  form->addRow(QStringLiteral("Порт:"), PortField);
  form->addRow(QStringLiteral("Пользователь:"), UserField);
  form->addRow(QStringLiteral("Пароль:"), PasswordField);
  form->addRow(QStringLiteral("Путь:"), PathField);
  form->addRow(QString(), PassiveCheck);
  form->addRow(QString(), TlsCheck);
  form->addRow(QStringLiteral("Регион:"), RegionField);
  form->addRow(QStringLiteral("Файл ключа:"), keyRow);
  form->addRow(QStringLiteral("Хранить на сервере архивов:"), KeepRemoteBox);
  form->addRow(QString(), TrustButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(form);

  // The trust button depends on the protocol and on the TLS box, so both signals lead to the same
  // update.
  connect(ProtocolBox, &QComboBox::currentIndexChanged, this, &TServerPage::ProtocolChanged);
  connect(KeyFileButton, &QPushButton::clicked, this, &TServerPage::ChooseKeyFile);
  connect(TrustButton, &QPushButton::clicked, this, &TServerPage::TrustServerKey);
  connect(TlsCheck, &QCheckBox::toggled, this, &TServerPage::ProtocolChanged);
  // Sets the enabled states for the first choice, FTP, before any Fill has run.
  ProtocolChanged();
}

QString TServerPage::Protocol() const {
  const int index = ProtocolBox->currentIndex();
  // An index outside the table, such as -1 for an empty combo, falls back to "ftp"; index 2 gives
  // "sftp".
  return QLatin1String(index >= 0 && index < static_cast<int>(std::size(Choices)) ? Choices[index].Word : "ftp");
}

void TServerPage::ProtocolChanged() {
  const QString protocol = Protocol();
  // Worked cases: "ftps" enables Passive and Trust; "webdav" enables TLS, and Trust only while TLS
  // is ticked; "s3" also enables Region; "sftp" enables the key file and Trust.
  const bool ftp = protocol == QLatin1String("ftp") || protocol == QLatin1String("ftps");
  const bool http = protocol == QLatin1String("webdav") || protocol == QLatin1String("s3");
  const bool sftp = protocol == QLatin1String("sftp");
  PassiveCheck->setEnabled(ftp);
  TlsCheck->setEnabled(http);
  RegionField->setEnabled(protocol == QLatin1String("s3"));
  KeyFileField->setEnabled(sftp);
  KeyFileButton->setEnabled(sftp);
  TrustButton->setEnabled(sftp || protocol == QLatin1String("ftps") || (http && TlsCheck->isChecked()));
}

void TServerPage::Fill(const TAppSettings& s) {
  // An unknown word counts as FTP, as the upload takes it.
  ProtocolBox->setCurrentIndex(0);
  // Matching is trimmed and case-insensitive, so a stored " SFTP " selects row 2.
  for (int i = 0; i < static_cast<int>(std::size(Choices)); ++i)
    if (s.FtpProtocol.trimmed().compare(QLatin1String(Choices[i].Word), Qt::CaseInsensitive) == 0)
      ProtocolBox->setCurrentIndex(i);
  HostField->setText(s.FtpHost);
  PortField->setText(s.FtpPort);
  UserField->setText(s.FtpUser);
  PasswordField->setText(s.FtpPassword);
  PathField->setText(s.FtpPath);
  PassiveCheck->setChecked(s.FtpPassive);
  TlsCheck->setChecked(s.FtpTls);
  RegionField->setText(s.FtpRegion);
  KeyFileField->setText(s.FtpKeyFile);
  KeepRemoteBox->setValue(s.FtpKeepRemote);
  // Needed even after setCurrentIndex: the combo signals only when the index really changes, so
  // reloading FTP over FTP would otherwise leave stale states.
  ProtocolChanged();
}

// Every field is written whether enabled or not, so a disabled field's text is kept in the
// settings; the protocol is always stored as a table word.
void TServerPage::Take(TAppSettings& s) const {
  s.FtpProtocol = Protocol();
  s.FtpHost = HostField->text();
  s.FtpPort = PortField->text();
  s.FtpUser = UserField->text();
  s.FtpPassword = PasswordField->text();
  s.FtpPath = PathField->text();
  s.FtpPassive = PassiveCheck->isChecked();
  s.FtpTls = TlsCheck->isChecked();
  s.FtpRegion = RegionField->text();
  s.FtpKeyFile = KeyFileField->text();
  s.FtpKeepRemote = KeepRemoteBox->value();
}

void TServerPage::ChooseKeyFile() {
  // No filter, so any file can be picked, starting from the field's current text; a cancelled
  // choice comes back empty and leaves the field as it was.
  const QString file = Prompts.ChooseFile(this, QStringLiteral("Выберите файл закрытого ключа"), QString(),
                                          KeyFileField->text());
  if (!file.isEmpty()) KeyFileField->setText(file);
}

// The key is fetched now and shown before anything is trusted: the user
// compares it with the one the server's administrator gave (or with the
// one a refused run logged).
void TServerPage::TrustServerKey() {
  // Only the server fields are filled in; every other setting stays at its default and is not used
  // here.
  TAppSettings settings;
  Take(settings);
  // With no trust service the button does nothing and shows nothing.
  if (Trust == nullptr) return;
  const TServerKey key = Trust->FetchServerKey(settings);
  // The checks run in order: no place to connect, no key received, key already trusted, the user
  // says no; each ends with its own message or silently.
  if (key.Where.isEmpty()) {
    Prompts.Warning(this, Title, QStringLiteral("Укажите хост и порт сервера"));
    return;
  }
  if (key.Fingerprint.isEmpty()) {
    Prompts.Error(this, Title, QStringLiteral("Не могу получить ключ сервера ") + key.Where);
    return;
  }
  if (key.Known) {
    Prompts.Information(this, Title,
                        QStringLiteral("Ключ сервера ") + key.Where + QStringLiteral(" уже известен:\n") + key.Fingerprint);
    return;
  }
  if (!Prompts.Question(this, Title,
                        QStringLiteral("Ключ сервера ") + key.Where + QStringLiteral(":\n") + key.Fingerprint +
                            QStringLiteral("\n\nДоверять этому ключу?")))
    return;
  QString problem;
  // On refusal the service's own text in `problem` is shown unchanged.
  if (!Trust->TrustServerKey(settings, key.Fingerprint, &problem)) {
    Prompts.Error(this, Title, problem);
    return;
  }
  Prompts.Information(this, Title, QStringLiteral("Ключ сервера ") + key.Where + QStringLiteral(" добавлен в доверенные"));
}
