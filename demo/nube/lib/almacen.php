<?php
// Where the demo cloud keeps things: an SQLite file of accounts, computers,
// backups and VeriFactu records, and plain files beside it, all in the data
// folder NUBE_DATOS.
declare(strict_types=1);

const EMAIL_MUESTRA = 'demo@brevanto.es';

function carpetaDatos(): string
{
    $carpeta = getenv('NUBE_DATOS') ?: dirname(__DIR__) . '/datos';
    if (!is_dir($carpeta)) {
        mkdir($carpeta, 0700, true);
    }
    return $carpeta;
}

function nubeBd(): PDO
{
    static $pdo = null;
    if ($pdo !== null) {
        return $pdo;
    }
    $pdo = new PDO('sqlite:' . carpetaDatos() . '/nube.sqlite', null, null, [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
    ]);
    // The server runs several workers; they wait for each other's writes.
    $pdo->exec('PRAGMA busy_timeout = 10000');
    $pdo->exec('PRAGMA journal_mode = WAL');
    $pdo->exec('CREATE TABLE IF NOT EXISTS cuentas (id INTEGER PRIMARY KEY, slug TEXT UNIQUE NOT NULL,
        nombre TEXT NOT NULL, tipo TEXT NOT NULL, email TEXT UNIQUE COLLATE NOCASE NOT NULL,
        clave TEXT NOT NULL, muestra INTEGER NOT NULL DEFAULT 0, clave_certificado TEXT NULL, creada TEXT NOT NULL)');
    $pdo->exec('CREATE TABLE IF NOT EXISTS equipos (id INTEGER PRIMARY KEY, cuenta INTEGER NOT NULL,
        equipo TEXT NOT NULL, nombre_equipo TEXT NOT NULL, token TEXT UNIQUE NOT NULL, creado TEXT NOT NULL,
        UNIQUE (cuenta, equipo))');
    $pdo->exec('CREATE TABLE IF NOT EXISTS copias (id INTEGER PRIMARY KEY, cuenta INTEGER NOT NULL,
        fecha TEXT NOT NULL, archivo TEXT NOT NULL, bytes INTEGER NOT NULL)');
    $pdo->exec('CREATE TABLE IF NOT EXISTS vf_registros (id INTEGER PRIMARY KEY, cuenta INTEGER NOT NULL,
        ticket INTEGER NOT NULL, huella TEXT NOT NULL, anterior TEXT NOT NULL, fecha TEXT NOT NULL,
        total INTEGER NOT NULL, recibido TEXT NOT NULL)');
    sembrarMuestra($pdo);
    return $pdo;
}

/**
 * The sample account: a bar with data in the cloud and a VeriFactu
 * certificate, so that bringing data over can be tried at once.
 * Its password is public on purpose (demo/README.md).
 */
function sembrarMuestra(PDO $pdo): void
{
    // Workers start at once: the first one sows, the others wait for it.
    $cerrojo = fopen(carpetaDatos() . '/siembra.lock', 'c');
    flock($cerrojo, LOCK_EX);
    $st = $pdo->prepare('SELECT COUNT(*) FROM cuentas WHERE email = ?');
    $st->execute([EMAIL_MUESTRA]);
    if ((int) $st->fetchColumn() > 0) {
        fclose($cerrojo);
        return;
    }
    $claveCertificado = bin2hex(random_bytes(12));
    crearCertificadoMuestra($claveCertificado);
    $pdo->prepare("INSERT OR IGNORE INTO cuentas (slug, nombre, tipo, email, clave, muestra, clave_certificado, creada)
        VALUES ('bar-la-plaza', 'Bar La Plaza (demostración)', 'restaurante', ?, ?, 1, ?, ?)")
        ->execute([EMAIL_MUESTRA, password_hash('demo1234', PASSWORD_DEFAULT), $claveCertificado, date('c')]);
    fclose($cerrojo);
}

/** A real PKCS#12 file, so that the POS can prove it opens with its password. */
function crearCertificadoMuestra(string $clave): void
{
    $privada = openssl_pkey_new(['private_key_type' => OPENSSL_KEYTYPE_EC, 'curve_name' => 'prime256v1']);
    $csr = openssl_csr_new(['countryName' => 'ES', 'organizationName' => 'Bar La Plaza (demostración)',
        'commonName' => 'B00000000 BAR LA PLAZA DEMO'], $privada, ['digest_alg' => 'sha256']);
    $certificado = openssl_csr_sign($csr, null, $privada, 365, ['digest_alg' => 'sha256']);
    if ($certificado === false || !openssl_pkcs12_export($certificado, $p12, $privada, $clave)) {
        throw new RuntimeException('no se puede crear el certificado de muestra: ' . openssl_error_string());
    }
    file_put_contents(carpetaDatos() . '/verifactu-muestra.p12', $p12);
}

function cuentaPorEmail(string $email): ?array
{
    $st = nubeBd()->prepare('SELECT * FROM cuentas WHERE email = ?');
    $st->execute([$email]);
    return $st->fetch() ?: null;
}

/** The account when the password is right; null otherwise. */
function comprobarCuenta(string $email, string $clave): ?array
{
    $cuenta = cuentaPorEmail($email);
    if ($cuenta === null) {
        password_hash($clave, PASSWORD_DEFAULT); // same cost either way
        return null;
    }
    return password_verify($clave, $cuenta['clave']) ? $cuenta : null;
}

function crearCuenta(string $nombre, string $tipo, string $email, string $clave): array
{
    $base = trim(preg_replace('/[^a-z0-9]+/', '-', strtolower(iconv('UTF-8', 'ASCII//TRANSLIT', $nombre) ?: 'tpv')), '-');
    $slug = ($base === '' ? 'tpv' : substr($base, 0, 40)) . '-' . bin2hex(random_bytes(3));
    nubeBd()->prepare('INSERT INTO cuentas (slug, nombre, tipo, email, clave, creada) VALUES (?, ?, ?, ?, ?, ?)')
        ->execute([$slug, $nombre, $tipo, $email, password_hash($clave, PASSWORD_DEFAULT), date('c')]);
    return cuentaPorEmail($email);
}

/** A new token for this computer of the account; an earlier one stops working. */
function tokenEquipo(array $cuenta, string $equipo, string $nombreEquipo): string
{
    $token = bin2hex(random_bytes(32));
    nubeBd()->prepare('INSERT INTO equipos (cuenta, equipo, nombre_equipo, token, creado) VALUES (?, ?, ?, ?, ?)
        ON CONFLICT (cuenta, equipo) DO UPDATE SET token = excluded.token, nombre_equipo = excluded.nombre_equipo,
        creado = excluded.creado')
        ->execute([$cuenta['id'], $equipo, $nombreEquipo, hash('sha256', $token), date('c')]);
    return $token;
}

/** The account of a computer token; only its digest is stored. */
function cuentaPorToken(string $token): ?array
{
    if (!preg_match('/^[0-9a-f]{64}$/', $token)) {
        return null;
    }
    $digest = hash('sha256', $token);
    $st = nubeBd()->prepare('SELECT c.*, e.token AS digest FROM equipos e JOIN cuentas c ON c.id = e.cuenta WHERE e.token = ?');
    $st->execute([$digest]);
    $fila = $st->fetch();
    return $fila !== false && hash_equals($fila['digest'], $digest) ? $fila : null;
}

function ultimaCopia(array $cuenta): ?array
{
    $st = nubeBd()->prepare('SELECT * FROM copias WHERE cuenta = ? ORDER BY id DESC LIMIT 1');
    $st->execute([$cuenta['id']]);
    return $st->fetch() ?: null;
}

function tieneDatos(array $cuenta): bool
{
    return (int) $cuenta['muestra'] === 1 || ultimaCopia($cuenta) !== null;
}

function cuentaPublica(array $cuenta): array
{
    return [
        'slug' => $cuenta['slug'],
        'nombre' => $cuenta['nombre'],
        'tipo' => $cuenta['tipo'],
        'email' => $cuenta['email'],
        'datos_nube' => tieneDatos($cuenta),
    ];
}
