<?php
// The POS pages: sign-in, sales screen, list of tickets.
declare(strict_types=1);

require_once __DIR__ . '/base.php';
require_once __DIR__ . '/sesion.php';
require_once __DIR__ . '/ventas.php';
require_once __DIR__ . '/cola.php';

function h(string $texto): string
{
    return htmlspecialchars($texto, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

function redirigir(string $a): void
{
    http_response_code(303);
    header('Location: ' . $a);
}

function pagina(string $titulo, string $cuerpo, ?array $usuario = null, int $estado = 200): void
{
    http_response_code($estado);
    header('Content-Type: text/html; charset=utf-8');
    header('X-Frame-Options: DENY');
    $menu = $usuario === null ? '' :
        '<nav><a href="/Tpv">Vender</a> <a href="/tickets">Tickets</a> <span>' . h($usuario['nick']) . '</span>'
        . ' <a href="/salir">Salir</a></nav>';
    $version = h(versionApp());
    // Brevanto TPV marks the PHP it starts; this page then runs on the shop's own computer.
    $donde = getenv('BREVANTO_LOCAL') === '1' ? ' · TPV local, en este ordenador' : '';
    $titulo = h($titulo);
    echo <<<HTML
    <!doctype html>
    <html lang="es">
    <head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <title>{$titulo} · TPV de demostración</title>
    <link rel="stylesheet" href="/Dinamic/Assets/css/app.css">
    <link rel="icon" href="/Dinamic/Assets/img/icono.png">
    </head>
    <body>
    <header><img src="/logo" alt="" class="logo"><strong>TPV de demostración</strong>{$menu}</header>
    <p class="aviso">Demostración: esta aplicación solo sirve para probar Brevanto TPV. Los tickets no tienen validez fiscal.</p>
    <main>
    <h1>{$titulo}</h1>
    {$cuerpo}
    </main>
    <footer>Versión {$version}{$donde}</footer>
    </body>
    </html>
    HTML;
}

function paginaLogin(string $error = '', string $usuario = ''): void
{
    $aviso = $error === '' ? '' : '<p class="error" role="alert">' . h($error) . '</p>';
    pagina('Entrar', $aviso . '
    <form method="post" action="/login">
      <label>Usuario o correo <input name="usuario" value="' . h($usuario) . '" required autocomplete="username"></label>
      <label>Contraseña <input name="clave" type="password" required autocomplete="current-password"></label>
      <button>Entrar</button>
    </form>', null, $error === '' ? 200 : 401);
}

function entrar(): void
{
    if (($_SERVER['REQUEST_METHOD'] ?? 'GET') !== 'POST') {
        paginaLogin();
        return;
    }
    $usuario = trim((string) ($_POST['usuario'] ?? ''));
    $nick = comprobarClave($usuario, (string) ($_POST['clave'] ?? ''));
    if ($nick === null) {
        paginaLogin('Usuario o contraseña incorrectos', $usuario);
        return;
    }
    abrirSesion($nick);
    redirigir('/Tpv');
}

function entrarConCodigo(string $codigo): void
{
    $nick = usarCodigoEntrada($codigo);
    if ($nick === null) {
        paginaLogin('El código de entrada ya se ha usado o ha caducado: entra con tu usuario y contraseña');
        return;
    }
    abrirSesion($nick);
    redirigir('/Tpv');
}

function pantallaVentas(array $usuario, string $mensaje = '', string $error = ''): void
{
    $filas = '';
    foreach (productos() as $p) {
        $filas .= '<tr><td>' . h($p['nombre']) . '</td><td class="num">' . h(euros((int) $p['precio'])) . '</td>'
            . '<td><input type="number" min="0" max="99" value="0" name="cantidad[' . (int) $p['id'] . ']"'
            . ' aria-label="Cantidad de ' . h($p['nombre']) . '"></td></tr>';
    }
    $opciones = '<option value="">Predeterminada del agente</option>';
    $impresoras = impresorasAgente();
    foreach ($impresoras as $imp) {
        $ancho = (int) $imp['ancho'] > 0 ? ' (' . (int) $imp['ancho'] . ' mm)' : '';
        $opciones .= '<option value="' . h($imp['nombre']) . '">' . h($imp['nombre'] . $ancho) . '</option>';
    }
    $visto = agente();
    $agente = $visto === null
        ? 'Ningún agente de impresión ha pedido tickets todavía.'
        : 'Agente de impresión ' . h($visto['version']) . ', última conexión ' . h($visto['visto'])
            . '; ' . count($impresoras) . ' impresora(s).';
    $novedades = novedades() === '' ? '' : '<p class="novedades">Novedades: ' . h(novedades()) . '</p>';
    $ok = $mensaje === '' ? '' : '<p class="ok" role="status">' . h($mensaje) . '</p>';
    $mal = $error === '' ? '' : '<p class="error" role="alert">' . h($error) . '</p>';
    pagina(nombreEmpresa(), $novedades . $ok . $mal . '
    <form method="post" action="/Tpv">
      <input type="hidden" name="csrf" value="' . h($usuario['csrf']) . '">
      <table><thead><tr><th>Producto</th><th>Precio</th><th>Cantidad</th></tr></thead><tbody>' . $filas . '</tbody></table>
      <label>Impresora <select name="impresora">' . $opciones . '</select></label>
      <button>Cobrar e imprimir</button>
    </form>
    <p class="agente">' . $agente . '</p>', $usuario);
}

function vender(array $usuario): void
{
    $csrf = $_POST['csrf'] ?? '';
    if (!is_string($csrf) || !hash_equals($usuario['csrf'], $csrf)) {
        pantallaVentas($usuario, '', 'El formulario ha caducado: vuelve a intentarlo');
        return;
    }
    $cantidades = is_array($_POST['cantidad'] ?? null) ? $_POST['cantidad'] : [];
    try {
        $id = venderTicket($usuario['nick'], $cantidades, (string) ($_POST['impresora'] ?? ''));
    } catch (Fallo $e) {
        pantallaVentas($usuario, '', $e->getMessage());
        return;
    }
    // Redirect after the post, so that reloading the page sells nothing twice.
    redirigir('/Tpv?hecho=' . $id);
}

function paginaTickets(array $usuario): void
{
    $estados = ['pendiente' => 'En cola', 'enviado' => 'Enviado al agente', 'hecho' => 'Impreso', 'error' => 'Error'];
    $filas = '';
    foreach (listaTickets() as $t) {
        $estado = $estados[$t['impresion'] ?? ''] ?? '—';
        if ($t['impresion'] === 'error' && $t['error'] !== null) {
            $estado .= ': ' . $t['error'];
        }
        $filas .= '<tr><td class="num">' . (int) $t['id'] . '</td><td>' . h($t['fecha']) . '</td><td>' . h($t['usuario'])
            . '</td><td class="num">' . h(euros((int) $t['total'])) . '</td><td>' . h($estado) . '</td></tr>';
    }
    if ($filas === '') {
        $filas = '<tr><td colspan="5">Todavía no hay tickets.</td></tr>';
    }
    pagina('Tickets', '<table><thead><tr><th>Nº</th><th>Fecha</th><th>Usuario</th><th>Total</th><th>Impresión</th></tr>'
        . '</thead><tbody>' . $filas . '</tbody></table>', $usuario);
}

/** The business logo is user data in MyFiles, so it is served through PHP. */
function logo(): void
{
    $ruta = raiz() . '/MyFiles/logo.svg';
    if (!is_file($ruta)) {
        $ruta = raiz() . '/Core/Assets/img/logo.svg';
    }
    header('Content-Type: image/svg+xml');
    header('Content-Security-Policy: script-src \'none\'');
    readfile($ruta);
}
