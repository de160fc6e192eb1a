<?php
// Shared ground of the demo POS: where the application lives, its settings
// (the constants of config.php written by Brevanto TPV), the database
// connection and the key/value table of settings.
declare(strict_types=1);

/** The cloud service of Brevanto TPV; BV_NUBE, inherited from the program, replaces it. */
const NUBE_PREDETERMINADA = 'https://nube.brevanto.es';

/** A failure whose message is meant for the person using the POS. */
final class Fallo extends RuntimeException
{
}

/** The application folder: the working copy that holds config.php. */
function raiz(): string
{
    return dirname(__DIR__);
}

/** Loads config.php once; every script and page needs it. */
function cargarConfig(): void
{
    static $hecho = false;
    if ($hecho) {
        return;
    }
    $ruta = raiz() . '/config.php';
    if (!is_file($ruta)) {
        throw new Fallo('el TPV no está instalado: falta config.php');
    }
    require $ruta;
    foreach (['FS_DB_HOST', 'FS_DB_PORT', 'FS_DB_NAME', 'FS_DB_USER', 'FS_DB_PASS'] as $nombre) {
        if (!defined($nombre)) {
            throw new Fallo("config.php no define $nombre");
        }
    }
    date_default_timezone_set(defined('FS_TIMEZONE') ? (string) FS_TIMEZONE : 'Europe/Madrid');
    $hecho = true;
}

function bd(): PDO
{
    static $pdo = null;
    if ($pdo === null) {
        cargarConfig();
        $dsn = sprintf('mysql:host=%s;port=%d;dbname=%s;charset=utf8mb4', FS_DB_HOST, (int) FS_DB_PORT, FS_DB_NAME);
        try {
            $pdo = new PDO($dsn, (string) FS_DB_USER, (string) FS_DB_PASS, [
                PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
                PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
                PDO::ATTR_EMULATE_PREPARES => false,
            ]);
        } catch (PDOException $e) {
            // PDO's message names user and host but never the password.
            throw new Fallo('no se puede conectar con la base de datos: ' . $e->getMessage());
        }
        $collate = defined('FS_MYSQL_COLLATE') ? (string) FS_MYSQL_COLLATE : 'utf8mb4_unicode_520_ci';
        if (preg_match('/^[a-z0-9_]+$/', $collate)) {
            $pdo->exec("SET NAMES utf8mb4 COLLATE $collate");
        }
    }
    return $pdo;
}

function ajuste(string $clave): ?string
{
    $st = bd()->prepare('SELECT valor FROM ajustes WHERE clave = ?');
    $st->execute([$clave]);
    $valor = $st->fetchColumn();
    return $valor === false ? null : (string) $valor;
}

function ponerAjuste(string $clave, string $valor): void
{
    bd()->prepare('INSERT INTO ajustes (clave, valor) VALUES (?, ?) ON DUPLICATE KEY UPDATE valor = VALUES(valor)')
        ->execute([$clave, $valor]);
}

/** Version of the package this copy of the application came from. */
function versionApp(): string
{
    $texto = @file_get_contents(raiz() . '/VERSION');
    return $texto === false ? 'desarrollo' : trim($texto);
}

/** What changed in this version, shown on the sales screen (may be empty). */
function novedades(): string
{
    $texto = @file_get_contents(raiz() . '/NOVEDADES.txt');
    return $texto === false ? '' : trim($texto);
}

function aleatorioHex(int $bytes): string
{
    return bin2hex(random_bytes($bytes));
}

/**
 * Runs the body of a command-line script: a Fallo (or any error) becomes its
 * message on the output and exit status 1, which is what the caller reads.
 */
function script(callable $cuerpo): never
{
    try {
        $cuerpo();
    } catch (Fallo $e) {
        echo $e->getMessage(), "\n";
        exit(1);
    } catch (Throwable $e) {
        echo 'error inesperado: ', $e->getMessage(), "\n";
        exit(1);
    }
    exit(0);
}
