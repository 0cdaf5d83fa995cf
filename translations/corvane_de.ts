<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AboutWindow</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Proprietary software. All rights reserved.</source>
        <translation>Proprietäre Software. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Built with Qt %1</source>
        <translation>Erstellt mit Qt %1</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Über Corvane Network</translation>
    </message>
</context>
<context>
    <name>AuthKeyView</name>
    <message>
        <source>Connect to Corvane Network</source>
        <translation>Mit Corvane Network verbinden</translation>
    </message>
    <message>
        <source>Enter the device name and auth key from your Corvane dashboard (Add Device).</source>
        <translation>Geben Sie den Gerätenamen und den Auth-Schlüssel aus Ihrem Corvane-Dashboard ein (Gerät hinzufügen).</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Gerätename</translation>
    </message>
    <message>
        <source>Paste your auth key here...</source>
        <translation>Auth-Schlüssel hier einfügen …</translation>
    </message>
    <message>
        <source>Auth Key</source>
        <translation>Auth-Schlüssel</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Wird verbunden …</translation>
    </message>
</context>
<context>
    <name>AuthKeyWindow</name>
    <message>
        <source>Connect to Network</source>
        <translation>Mit Netzwerk verbinden</translation>
    </message>
</context>
<context>
    <name>CorvaneApp</name>
    <message>
        <source>Open Corvane Network</source>
        <translation>Corvane Network öffnen</translation>
    </message>
    <message>
        <source>Start at Login could not be turned on</source>
        <translation>„Beim Anmelden starten“ konnte nicht eingeschaltet werden</translation>
    </message>
    <message>
        <source>Start at Login could not be turned off</source>
        <translation>„Beim Anmelden starten“ konnte nicht ausgeschaltet werden</translation>
    </message>
</context>
<context>
    <name>DeviceListModel</name>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
</context>
<context>
    <name>DevicesSubmenu</name>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message numerus="yes">
        <source>(%n)</source>
        <translation>
            <numerusform>(%n)</numerusform>
            <numerusform>(%n)</numerusform>
        </translation>
    </message>
    <message>
        <source>Copy IP Address</source>
        <translation>IP-Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy IPv6 Address</source>
        <translation>IPv6-Adresse kopieren</translation>
    </message>
    <message>
        <source>Copy DNS Name</source>
        <translation>DNS-Namen kopieren</translation>
    </message>
    <message>
        <source>Filter devices</source>
        <translation>Geräte filtern</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>Keine passenden Geräte</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>IP Address</source>
        <translation>IP-Adresse</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Hostname</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Open the Download Page</source>
        <translation>Downloadseite öffnen</translation>
    </message>
</context>
<context>
    <name>NotificationRules</name>
    <message>
        <source>Login failed</source>
        <translation>Anmeldung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Couldn&apos;t switch networks</source>
        <translation>Netzwerkwechsel fehlgeschlagen</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove the network</source>
        <translation>Das Netzwerk konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove %1</source>
        <translation>%1 konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>The connection to the network was lost.</source>
        <translation>Die Verbindung zum Netzwerk wurde unterbrochen.</translation>
    </message>
    <message>
        <source>The connection to %1 was lost.</source>
        <translation>Die Verbindung zu %1 wurde unterbrochen.</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>Nicht verbunden.</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>Verbunden.</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Verbunden mit %1.</translation>
    </message>
    <message>
        <source>Corvane daemon is running again</source>
        <translation>Der Corvane-Dienst läuft wieder</translation>
    </message>
    <message>
        <source>Corvane daemon stopped</source>
        <translation>Der Corvane-Dienst wurde beendet</translation>
    </message>
    <message>
        <source>Can&apos;t reach the Corvane daemon</source>
        <translation>Der Corvane-Dienst ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>Wieder verbunden</translation>
    </message>
    <message>
        <source>The connection to the network is back.</source>
        <translation>Die Verbindung zum Netzwerk ist wieder da.</translation>
    </message>
    <message>
        <source>The connection to %1 is back.</source>
        <translation>Die Verbindung zu %1 ist wieder da.</translation>
    </message>
    <message>
        <source>This device is off the network until the daemon runs again. Logging in from the panel starts it.</source>
        <translation>Dieses Gerät ist vom Netzwerk getrennt, bis der Dienst wieder läuft. Eine Anmeldung im Panel startet ihn.</translation>
    </message>
</context>
<context>
    <name>PanelCommands</name>
    <message>
        <source>Switch network</source>
        <translation>Netzwerk wechseln</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Connect (%1)</source>
        <translation>Verbinden (%1)</translation>
    </message>
    <message>
        <source>Use Auth Key...</source>
        <translation>Auth-Schlüssel verwenden …</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Quit Corvane Network</source>
        <translation>Corvane Network beenden</translation>
    </message>
</context>
<context>
    <name>ProfileLine</name>
    <message>
        <source>Remove profile</source>
        <translation>Profil entfernen</translation>
    </message>
</context>
<context>
    <name>ProfileText</name>
    <message>
        <source>Network: %1</source>
        <translation>Netzwerk: %1</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation>Konto: %1</translation>
    </message>
</context>
<context>
    <name>StatusProblem</name>
    <message>
        <source>The Corvane daemon is not running</source>
        <translation>Der Corvane-Dienst läuft nicht</translation>
    </message>
    <message>
        <source>The Corvane client is missing</source>
        <translation>Der Corvane-Client fehlt</translation>
    </message>
    <message>
        <source>The daemon did not answer in time</source>
        <translation>Der Dienst hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>The daemon&apos;s answer could not be read</source>
        <translation>Die Antwort des Dienstes war nicht lesbar</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Wird verbunden …</translation>
    </message>
    <message>
        <source>Needs Login</source>
        <translation>Anmeldung erforderlich</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Gestoppt</translation>
    </message>
    <message>
        <source>The Corvane client is missing. Install the Corvane daemon and its client from the download page.</source>
        <translation>Der Corvane-Client fehlt. Installieren Sie den Corvane-Dienst und seinen Client von der Downloadseite.</translation>
    </message>
</context>
<context>
    <name>TrayMenuModel</name>
    <message>
        <source>%1 (offline)</source>
        <translation>%1 (offline)</translation>
    </message>
    <message>
        <source>All Devices...</source>
        <translation>Alle Geräte …</translation>
    </message>
    <message>
        <source>Devices (%1)</source>
        <translation>Geräte (%1)</translation>
    </message>
    <message>
        <source>IP Address: %1</source>
        <translation>IP-Adresse: %1</translation>
    </message>
    <message>
        <source>Hostname: %1</source>
        <translation>Hostname: %1</translation>
    </message>
    <message>
        <source>Open Corvane Network</source>
        <translation>Corvane Network öffnen</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>Verbunden: %1</translation>
    </message>
    <message>
        <source>Connected: %1 on %2</source>
        <translation>Verbunden: %1 im Netzwerk %2</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Über Corvane Network</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>Version %1 is available. You have %2.</source>
        <translation>Version %1 ist verfügbar. Installiert ist Version %2.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Version %1. Your Corvane Network is up to date.</source>
        <translation>Version %1. Ihr Corvane Network ist auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates: %1</source>
        <translation>Die Suche nach Updates ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
</TS>
