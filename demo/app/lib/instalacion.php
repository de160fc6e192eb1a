<?php
// Installation for an account: schema, company, the admin user, sample
// products for the kind of business, the print queue's token and the user's
// own folders.
declare(strict_types=1);

require_once __DIR__ . '/base.php';
require_once __DIR__ . '/esquema.php';
require_once __DIR__ . '/sesion.php';

const PRODUCTOS_POR_TIPO = [
    'restaurante' => [['Café con leche', 150], ['Caña', 220], ['Bocadillo de jamón', 450], ['Menú del día', 1300]],
    'peluqueria' => [['Corte de pelo', 1500], ['Lavar y peinar', 1200], ['Tinte', 3500]],
    'comercio' => [['Barra de pan', 110], ['Leche (1 l)', 125], ['Huevos (docena)', 290], ['Aceite de oliva (1 l)', 850]],
];

/**
 * @param array<string,string> $datos "email", "nombre", "password", "tipo"
 * @return string the one-time sign-in code
 */
function instalar(array $datos): string
{
    $email = trim($datos['email'] ?? '');
    $clave = $datos['password'] ?? '';
    $nombre = trim($datos['nombre'] ?? '');
    $tipo = $datos['tipo'] ?? '';
    cargarConfig();
    if ($nombre === '') {
        $nombre = (string) (defined('FS_INITIAL_EMPRESA') ? FS_INITIAL_EMPRESA : '');
    }
    if ($email === '') {
        throw new Fallo('falta el correo de la cuenta');
    }
    if ($clave === '') {
        throw new Fallo('falta la contraseña');
    }
    if (!isset(PRODUCTOS_POR_TIPO[$tipo])) {
        $tipo = 'comercio';
    }

    $bd = bd();
    actualizarEsquema($bd);
    if ((int) $bd->query('SELECT COUNT(*) FROM empresa')->fetchColumn() > 0) {
        throw new Fallo('el TPV ya está instalado en esta base de datos');
    }
    $nick = (string) (defined('FS_INITIAL_USER') ? FS_INITIAL_USER : 'admin');
    $bd->beginTransaction();
    $bd->prepare('INSERT INTO empresa (id, nombre, tipo, email, codpais) VALUES (1, ?, ?, ?, ?)')
        ->execute([$nombre, $tipo, $email, defined('FS_INITIAL_CODPAIS') ? FS_INITIAL_CODPAIS : 'ESP']);
    // The admin signs in with the password of the cloud account.
    $bd->prepare('INSERT INTO usuarios (nick, email, clave, admin) VALUES (?, ?, ?, 1)')
        ->execute([$nick, $email, password_hash($clave, PASSWORD_DEFAULT)]);
    $st = $bd->prepare('INSERT INTO productos (nombre, precio) VALUES (?, ?)');
    foreach (PRODUCTOS_POR_TIPO[$tipo] as [$producto, $precio]) {
        $st->execute([$producto, $precio]);
    }
    $bd->commit();
    asegurarTokenCola();
    prepararCarpetasUsuario();
    prepararDinamic();
    return crearCodigoEntrada($nick);
}

function asegurarTokenCola(): void
{
    if (!preg_match('/^[0-9a-f]{32}$/', ajuste('tpv_token') ?? '')) {
        ponerAjuste('tpv_token', aleatorioHex(16));
    }
}

/** MyFiles and Privado hold the user's files: updates never replace them. */
function prepararCarpetasUsuario(): void
{
    $myfiles = raiz() . '/MyFiles';
    if (!is_dir($myfiles)) {
        mkdir($myfiles, 0755, true);
    }
    if (!is_file("$myfiles/logo.svg")) {
        copy(raiz() . '/Core/Assets/img/logo.svg', "$myfiles/logo.svg");
    }
    if (!is_dir(raiz() . '/Privado')) {
        mkdir(raiz() . '/Privado', 0700, true);
    }
}
