<?php
// Database schema as a list of numbered steps, and the generated "Dinamic"
// folder. Both are rebuilt by installation and deployment, so that an update
// of the package, a transfer of cloud data (which may bring an older schema)
// and a repeated deployment all end in the same state.
declare(strict_types=1);

require_once __DIR__ . '/base.php';

/** Each step moves the schema one version up; a step must be safe to repeat. */
function pasosEsquema(): array
{
    return [
        1 => [
            'CREATE TABLE IF NOT EXISTS esquema (id TINYINT PRIMARY KEY, version INT NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS empresa (id TINYINT PRIMARY KEY, nombre VARCHAR(100) NOT NULL,
                tipo VARCHAR(20) NOT NULL, email VARCHAR(100) NOT NULL, codpais CHAR(3) NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS usuarios (nick VARCHAR(50) PRIMARY KEY, email VARCHAR(100) NOT NULL,
                clave VARCHAR(255) NOT NULL, admin TINYINT NOT NULL DEFAULT 0) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS productos (id INT AUTO_INCREMENT PRIMARY KEY, nombre VARCHAR(100) NOT NULL,
                precio INT NOT NULL, activo TINYINT NOT NULL DEFAULT 1) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS tickets (id INT AUTO_INCREMENT PRIMARY KEY, fecha DATETIME NOT NULL,
                usuario VARCHAR(50) NOT NULL, total INT NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS ticket_lineas (id INT AUTO_INCREMENT PRIMARY KEY, ticket INT NOT NULL,
                producto VARCHAR(100) NOT NULL, cantidad INT NOT NULL, precio INT NOT NULL,
                FOREIGN KEY (ticket) REFERENCES tickets (id) ON DELETE CASCADE) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS ajustes (clave VARCHAR(50) PRIMARY KEY, valor TEXT NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS cola_impresion (id BIGINT AUTO_INCREMENT PRIMARY KEY, creado DATETIME NOT NULL,
                ticket INT NULL, destino VARCHAR(100) NOT NULL, impresora VARCHAR(200) NOT NULL, ancho INT NOT NULL,
                escpos MEDIUMBLOB NOT NULL, estado VARCHAR(10) NOT NULL, error TEXT NULL,
                actualizado DATETIME NOT NULL, KEY (estado, id)) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS impresoras (nombre VARCHAR(200) PRIMARY KEY, ancho INT NOT NULL,
                predeterminada TINYINT NOT NULL, visto DATETIME NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS sesiones (hash CHAR(64) PRIMARY KEY, nick VARCHAR(50) NOT NULL,
                csrf CHAR(64) NOT NULL, expira DATETIME NOT NULL) ENGINE=InnoDB',
            'CREATE TABLE IF NOT EXISTS accesos (hash CHAR(64) PRIMARY KEY, nick VARCHAR(50) NOT NULL,
                expira DATETIME NOT NULL) ENGINE=InnoDB',
        ],
        // Version 2 brings the chained VeriFactu-style records of each ticket.
        2 => [
            'CREATE TABLE IF NOT EXISTS vf_registros (id INT AUTO_INCREMENT PRIMARY KEY, ticket INT NOT NULL,
                huella CHAR(64) NOT NULL, anterior CHAR(64) NOT NULL, creado DATETIME NOT NULL,
                enviado DATETIME NULL, KEY (enviado)) ENGINE=InnoDB',
        ],
    ];
}

function versionEsquema(PDO $bd): int
{
    $hay = $bd->query("SELECT COUNT(*) FROM information_schema.tables
        WHERE table_schema = DATABASE() AND table_name = 'esquema'")->fetchColumn();
    if ((int) $hay === 0) {
        return 0;
    }
    $v = $bd->query('SELECT version FROM esquema WHERE id = 1')->fetchColumn();
    return $v === false ? 0 : (int) $v;
}

/**
 * Brings the schema to the newest version and returns the versions applied.
 * A named lock keeps two deployments (or a deployment and an installation)
 * from running the same steps at once.
 */
function actualizarEsquema(PDO $bd): array
{
    if ((int) $bd->query("SELECT GET_LOCK('brevanto_esquema', 60)")->fetchColumn() !== 1) {
        throw new Fallo('otra actualización de la base de datos sigue en curso');
    }
    try {
        $aplicadas = [];
        $actual = versionEsquema($bd);
        foreach (pasosEsquema() as $version => $sentencias) {
            if ($version <= $actual) {
                continue;
            }
            foreach ($sentencias as $sql) {
                $bd->exec($sql);
            }
            $bd->prepare('INSERT INTO esquema (id, version) VALUES (1, ?) ON DUPLICATE KEY UPDATE version = VALUES(version)')
                ->execute([$version]);
            $aplicadas[] = $version;
        }
        return $aplicadas;
    } finally {
        $bd->query("SELECT RELEASE_LOCK('brevanto_esquema')");
    }
}

/**
 * "Dinamic" is generated from the shipped "Core" assets and never shipped
 * itself: the program leaves it untouched when it copies a new version, so
 * only a deployment refreshes it.
 */
function prepararDinamic(): void
{
    $origen = raiz() . '/Core/Assets';
    $destino = raiz() . '/Dinamic/Assets';
    borrarArbol($destino);
    copiarArbol($origen, $destino);
}

function copiarArbol(string $origen, string $destino): void
{
    if (!is_dir($destino) && !mkdir($destino, 0755, true) && !is_dir($destino)) {
        throw new Fallo("no se puede crear $destino");
    }
    foreach (scandir($origen) ?: [] as $nombre) {
        if ($nombre === '.' || $nombre === '..') {
            continue;
        }
        $de = "$origen/$nombre";
        $a = "$destino/$nombre";
        if (is_dir($de)) {
            copiarArbol($de, $a);
        } elseif (!copy($de, $a)) {
            throw new Fallo("no se puede copiar $de");
        }
    }
}

function borrarArbol(string $ruta): void
{
    if (is_link($ruta) || is_file($ruta)) {
        unlink($ruta);
        return;
    }
    if (!is_dir($ruta)) {
        return;
    }
    foreach (scandir($ruta) ?: [] as $nombre) {
        if ($nombre !== '.' && $nombre !== '..') {
            borrarArbol("$ruta/$nombre");
        }
    }
    rmdir($ruta);
}
