<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>AboutWindow</name>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
    <message>
        <source>Proprietary software. All rights reserved.</source>
        <translation>Software propietario. Todos los derechos reservados.</translation>
    </message>
    <message>
        <source>Built with Qt %1</source>
        <translation>Creado con Qt %1</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Acerca de Corvane Network</translation>
    </message>
</context>
<context>
    <name>AuthKeyView</name>
    <message>
        <source>Connect to Corvane Network</source>
        <translation>Conectarse a Corvane Network</translation>
    </message>
    <message>
        <source>Enter the device name and auth key from your Corvane dashboard (Add Device).</source>
        <translation>Introduce el nombre del dispositivo y la clave de autenticación de tu panel de Corvane (Añadir dispositivo).</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>Nombre del dispositivo</translation>
    </message>
    <message>
        <source>Paste your auth key here...</source>
        <translation>Pega aquí tu clave de autenticación…</translation>
    </message>
    <message>
        <source>Auth Key</source>
        <translation>Clave de autenticación</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando…</translation>
    </message>
</context>
<context>
    <name>AuthKeyWindow</name>
    <message>
        <source>Connect to Network</source>
        <translation>Conectarse a la red</translation>
    </message>
</context>
<context>
    <name>CorvaneApp</name>
    <message>
        <source>Open Corvane Network</source>
        <translation>Abrir Corvane Network</translation>
    </message>
    <message>
        <source>Start at Login could not be turned on</source>
        <translation>No se pudo activar «Abrir al iniciar sesión»</translation>
    </message>
    <message>
        <source>Start at Login could not be turned off</source>
        <translation>No se pudo desactivar «Abrir al iniciar sesión»</translation>
    </message>
</context>
<context>
    <name>DeviceListModel</name>
    <message>
        <source>Online</source>
        <translation>En línea</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Sin conexión</translation>
    </message>
</context>
<context>
    <name>DevicesSubmenu</name>
    <message>
        <source>Devices</source>
        <translation>Dispositivos</translation>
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
        <translation>Copiar dirección IP</translation>
    </message>
    <message>
        <source>Copy IPv6 Address</source>
        <translation>Copiar dirección IPv6</translation>
    </message>
    <message>
        <source>Copy DNS Name</source>
        <translation>Copiar nombre DNS</translation>
    </message>
    <message>
        <source>Filter devices</source>
        <translation>Filtrar dispositivos</translation>
    </message>
    <message>
        <source>No matching devices</source>
        <translation>Ningún dispositivo coincide</translation>
    </message>
</context>
<context>
    <name>MenuBarView</name>
    <message>
        <source>IP Address</source>
        <translation>Dirección IP</translation>
    </message>
    <message>
        <source>Hostname</source>
        <translation>Nombre de host</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Open the Download Page</source>
        <translation>Abrir la página de descarga</translation>
    </message>
</context>
<context>
    <name>NotificationRules</name>
    <message>
        <source>Login failed</source>
        <translation>Error al iniciar sesión</translation>
    </message>
    <message>
        <source>Couldn&apos;t switch networks</source>
        <translation>No se pudo cambiar de red</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove the network</source>
        <translation>No se pudo eliminar la red</translation>
    </message>
    <message>
        <source>Couldn&apos;t remove %1</source>
        <translation>No se pudo eliminar %1</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectado</translation>
    </message>
    <message>
        <source>The connection to the network was lost.</source>
        <translation>Se perdió la conexión con la red.</translation>
    </message>
    <message>
        <source>The connection to %1 was lost.</source>
        <translation>Se perdió la conexión con %1.</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>Sin conexión.</translation>
    </message>
    <message>
        <source>Connected.</source>
        <translation>Conectado.</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>Conectado a %1.</translation>
    </message>
    <message>
        <source>Corvane daemon is running again</source>
        <translation>El servicio de Corvane vuelve a funcionar</translation>
    </message>
    <message>
        <source>Corvane daemon stopped</source>
        <translation>El servicio de Corvane se detuvo</translation>
    </message>
    <message>
        <source>Can&apos;t reach the Corvane daemon</source>
        <translation>No se puede contactar con el servicio de Corvane</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>Reconectado</translation>
    </message>
    <message>
        <source>The connection to the network is back.</source>
        <translation>La conexión con la red se ha restablecido.</translation>
    </message>
    <message>
        <source>The connection to %1 is back.</source>
        <translation>La conexión con %1 se ha restablecido.</translation>
    </message>
    <message>
        <source>This device is off the network until the daemon runs again. Logging in from the panel starts it.</source>
        <translation>Este dispositivo está fuera de la red hasta que el servicio vuelva a funcionar. Iniciar sesión desde el panel lo inicia.</translation>
    </message>
</context>
<context>
    <name>PanelCommands</name>
    <message>
        <source>Switch network</source>
        <translation>Cambiar de red</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Desconectar</translation>
    </message>
    <message>
        <source>Connect (%1)</source>
        <translation>Conectar (%1)</translation>
    </message>
    <message>
        <source>Use Auth Key...</source>
        <translation>Usar clave de autenticación…</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Check for Updates...</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Sitio web</translation>
    </message>
    <message>
        <source>Quit Corvane Network</source>
        <translation>Salir de Corvane Network</translation>
    </message>
</context>
<context>
    <name>ProfileLine</name>
    <message>
        <source>Remove profile</source>
        <translation>Eliminar perfil</translation>
    </message>
</context>
<context>
    <name>ProfileText</name>
    <message>
        <source>Network: %1</source>
        <translation>Red: %1</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation>Cuenta: %1</translation>
    </message>
</context>
<context>
    <name>StatusProblem</name>
    <message>
        <source>The Corvane daemon is not running</source>
        <translation>El servicio de Corvane no se está ejecutando</translation>
    </message>
    <message>
        <source>The Corvane client is missing</source>
        <translation>Falta el cliente de Corvane</translation>
    </message>
    <message>
        <source>The daemon did not answer in time</source>
        <translation>El servicio no respondió a tiempo</translation>
    </message>
    <message>
        <source>The daemon&apos;s answer could not be read</source>
        <translation>No se pudo leer la respuesta del servicio</translation>
    </message>
</context>
<context>
    <name>StatusText</name>
    <message>
        <source>Connected</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando…</translation>
    </message>
    <message>
        <source>Needs Login</source>
        <translation>Requiere inicio de sesión</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Detenido</translation>
    </message>
    <message>
        <source>The Corvane client is missing. Install the Corvane daemon and its client from the download page.</source>
        <translation>Falta el cliente de Corvane. Instala el servicio de Corvane y su cliente desde la página de descarga.</translation>
    </message>
</context>
<context>
    <name>TrayMenuModel</name>
    <message>
        <source>%1 (offline)</source>
        <translation>%1 (sin conexión)</translation>
    </message>
    <message>
        <source>All Devices...</source>
        <translation>Todos los dispositivos…</translation>
    </message>
    <message>
        <source>Devices (%1)</source>
        <translation>Dispositivos (%1)</translation>
    </message>
    <message>
        <source>IP Address: %1</source>
        <translation>Dirección IP: %1</translation>
    </message>
    <message>
        <source>Hostname: %1</source>
        <translation>Nombre de host: %1</translation>
    </message>
    <message>
        <source>Open Corvane Network</source>
        <translation>Abrir Corvane Network</translation>
    </message>
    <message>
        <source>Connected: %1</source>
        <translation>Conectado: %1</translation>
    </message>
    <message>
        <source>Connected: %1 on %2</source>
        <translation>Conectado: %1 en la red %2</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notificaciones</translation>
    </message>
    <message>
        <source>About Corvane Network</source>
        <translation>Acerca de Corvane Network</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Software Update</source>
        <translation>Actualización de software</translation>
    </message>
    <message>
        <source>Version %1 is available. You have %2.</source>
        <translation>La versión %1 está disponible. Tienes la %2.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Descargar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Version %1. Your Corvane Network is up to date.</source>
        <translation>Versión %1. Corvane Network está actualizado.</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates: %1</source>
        <translation>No se pudieron buscar actualizaciones: %1</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
</TS>
