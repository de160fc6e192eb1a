<?php
// The cloud's own web pages that the program links to, kept to a notice.
declare(strict_types=1);

function paginaNube(string $titulo, string $cuerpo): void
{
    header('Content-Type: text/html; charset=utf-8');
    echo <<<HTML
    <!doctype html>
    <html lang="es"><head><meta charset="utf-8"><title>{$titulo} · Nube de demostración</title>
    <style>body{font-family:system-ui,sans-serif;max-width:40rem;margin:2rem auto;padding:0 1rem}
    .aviso{background:#fef3c7;padding:.5rem}</style></head>
    <body><p class="aviso">Demostración: esta no es la nube de Brevanto TPV, sino una imitación para pruebas.</p>
    <h1>{$titulo}</h1>{$cuerpo}</body></html>
    HTML;
}

function paginaAcceso(): void
{
    paginaNube('Recuperar el acceso', '<p>En la nube real aquí se recupera la contraseña olvidada.
    En esta demostración no hay correo: crea otra cuenta o usa la de muestra (demo/README.md).</p>');
}

function paginaLegal(): void
{
    paginaNube('Condiciones y privacidad', '<h2 id="condiciones">Condiciones</h2>
    <p>Cuentas, copias y datos de esta nube de demostración son de prueba y pueden borrarse en cualquier momento.</p>
    <h2 id="privacidad">Política de privacidad</h2>
    <p>Los datos se guardan solo en la carpeta de datos de esta demostración, en este ordenador.</p>');
}

function paginaInicio(): void
{
    paginaNube('Nube de demostración', '<ul>
    <li>POST /local.php: entrar, registrar, exportar, subir</li>
    <li>GET /descargas/local/brevanto-local-linux.zip (o -windows.zip) y .sha256</li>
    <li>POST /verifactu.php: registros del TPV de demostración</li>
    <li>/_demo/fallos y /_demo/peticiones: interruptores de fallos y registro de peticiones</li>
    </ul>');
}
