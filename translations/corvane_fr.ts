<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>AboutWindow</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Proprietary software. All rights reserved.</source>
        <translation>Logiciel propriétaire. Tous droits réservés.</translation>
    </message>
    <message>
        <source>Built with Qt %1</source>
        <translation>Conçu avec Qt %1</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>À propos de Corvane Network</translation>
    </message>
</context>
<context>
    <name>AuthKeyView</name>
    <message>
        <source>Connect to Corvane Network</source>
        <translation>Se connecter à Corvane Network</translation>
    </message>
    <message>
        <source>Enter the device name and auth key from your Corvane dashboard (Add Device).</source>
        <translation>Saisissez le nom de l’appareil et la clé d’authentification indiqués dans votre tableau de bord Corvane (Ajouter un appareil).</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Nom de l’appareil</translation>
    </message>
    <message>
        <source>Paste your auth key here...</source>
        <translation>Collez votre clé d’authentification ici…</translation>
    </message>
    <message>
        <source>Auth Key</source>
        <translation>Clé d’authentification</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connexion…</translation>
    </message>
</context>
<context>
    <name>AuthKeyWindow</name>
    <message>
        <source>Connect to Network</source>
        <translation>Se connecter au réseau</translation>
    </message>
</context>
<context>
    <name>CorvaneApp</name>
    <message>
        <source>Open Corvane Network</source>
        <translation>Ouvrir Corvane Network</translation>
    </message>
    <message>
        <source>Start at Login could not be turned on</source>
        <translation>« Lancer à l’ouverture de session » n’a pas pu être activé</translation>
    </message>
    <message>
        <source>Start at Login could not be turned off</source>
        <translation>« Lancer à l’ouverture de session » n’a pas pu être désactivé</translation>
    </message>
</context>
<context>
    <name>DeviceListModel</name>
    <message>
        <source>Online</source>
        <translation>En ligne</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Hors ligne</translation>
    </message>
</context>
<context>
    <name>DevicesSubmenu</name>
    <message>
        <source>Devices</source>
        <translation>Appareils</translation>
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
        <translation>Copier l’adresse IP</translation>
    </message>
    <message>
        <source>Copy IPv6 Address</source>
        <translation>Copier l’adresse IPv6</translation>
    </message>
    <message>
        <source>Copy DNS Name</source>
        <translation>Copier le nom DNS</translation>
    </message>
    <message>
        <source>Filter devices</source>
        <translation>Filtrer les appareils</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>Aucun appareil correspondant</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>IP Address</source>
        <translation>Adresse IP</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Nom d’hôte</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Open the Download Page</source>
        <translation>Ouvrir la page de téléchargement</translation>
    </message>
</context>
<context>
    <name>NotificationRules</name>
    <message>
        <source>Login failed</source>
        <translation>Échec de l’authentification</translation>
    </message>
    <message>
        <source>Couldn&apos;t switch networks</source>
        <translation>Impossible de changer de réseau</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove the network</source>
        <translation>Impossible de supprimer le réseau</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove %1</source>
        <translation>Impossible de supprimer %1</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Déconnecté</translation>
    </message>
    <message>
        <source>The connection to the network was lost.</source>
        <translation>La connexion au réseau a été perdue.</translation>
    </message>
    <message>
        <source>The connection to %1 was lost.</source>
        <translation>La connexion à %1 a été perdue.</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>Non connecté.</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>Connecté.</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Connecté à %1.</translation>
    </message>
    <message>
        <source>Corvane daemon is running again</source>
        <translation>Le service Corvane fonctionne de nouveau</translation>
    </message>
    <message>
        <source>Corvane daemon stopped</source>
        <translation>Le service Corvane s’est arrêté</translation>
    </message>
    <message>
        <source>Can&apos;t reach the Corvane daemon</source>
        <translation>Impossible de joindre le service Corvane</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>Reconnecté</translation>
    </message>
    <message>
        <source>The connection to the network is back.</source>
        <translation>La connexion au réseau est rétablie.</translation>
    </message>
    <message>
        <source>The connection to %1 is back.</source>
        <translation>La connexion à %1 est rétablie.</translation>
    </message>
    <message>
        <source>This device is off the network until the daemon runs again. Logging in from the panel starts it.</source>
        <translation>Cet appareil est hors du réseau jusqu’à ce que le service fonctionne de nouveau. Se connecter depuis le panneau le démarre.</translation>
    </message>
</context>
<context>
    <name>PanelCommands</name>
    <message>
        <source>Switch network</source>
        <translation>Changer de réseau</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Connect (%1)</source>
        <translation>Se connecter (%1)</translation>
    </message>
    <message>
        <source>Use Auth Key...</source>
        <translation>Utiliser une clé d’authentification…</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Rechercher des mises à jour…</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Site web</translation>
    </message>
    <message>
        <source>Quit Corvane Network</source>
        <translation>Quitter Corvane Network</translation>
    </message>
</context>
<context>
    <name>ProfileLine</name>
    <message>
        <source>Remove profile</source>
        <translation>Supprimer le profil</translation>
    </message>
</context>
<context>
    <name>ProfileText</name>
    <message>
        <source>Network: %1</source>
        <translation>Réseau&#xa0;: %1</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation>Compte&#xa0;: %1</translation>
    </message>
</context>
<context>
    <name>StatusProblem</name>
    <message>
        <source>The Corvane daemon is not running</source>
        <translation>Le service Corvane n’est pas démarré</translation>
    </message>
    <message>
        <source>The Corvane client is missing</source>
        <translation>Le client Corvane est introuvable</translation>
    </message>
    <message>
        <source>The daemon did not answer in time</source>
        <translation>Le service n’a pas répondu à temps</translation>
    </message>
    <message>
        <source>The daemon&apos;s answer could not be read</source>
        <translation>La réponse du service est illisible</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>Connected</source>
        <translation>Connecté</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connexion en cours…</translation>
    </message>
    <message>
        <source>Needs Login</source>
        <translation>Authentification requise</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Arrêté</translation>
    </message>
    <message>
        <source>The Corvane client is missing. Install the Corvane daemon and its client from the download page.</source>
        <translation>Le client Corvane est introuvable. Installez le service Corvane et son client depuis la page de téléchargement.</translation>
    </message>
</context>
<context>
    <name>TrayMenuModel</name>
    <message>
        <source>%1 (offline)</source>
        <translation>%1 (hors ligne)</translation>
    </message>
    <message>
        <source>All Devices...</source>
        <translation>Tous les appareils…</translation>
    </message>
    <message>
        <source>Devices (%1)</source>
        <translation>Appareils (%1)</translation>
    </message>
    <message>
        <source>IP Address: %1</source>
        <translation>Adresse IP&#xa0;: %1</translation>
    </message>
    <message>
        <source>Hostname: %1</source>
        <translation>Nom d’hôte&#xa0;: %1</translation>
    </message>
    <message>
        <source>Open Corvane Network</source>
        <translation>Ouvrir Corvane Network</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>Connecté&#xa0;: %1</translation>
    </message>
    <message>
        <source>Connected: %1 on %2</source>
        <translation>Connecté&#xa0;: %1 sur le réseau %2</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Lancer à l’ouverture de session</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>À propos de Corvane Network</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Mise à jour du logiciel</translation>
    </message>
    <message>
        <source>Version %1 is available. You have %2.</source>
        <translation>La version %1 est disponible. Vous avez la version %2.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Télécharger</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Version %1. Your Corvane Network is up to date.</source>
        <translation>Version %1. Corvane Network est à jour.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates: %1</source>
        <translation>Impossible de rechercher des mises à jour&#xa0;: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
</TS>
