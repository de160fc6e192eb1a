<?php
// Entry of every POS request that is not a static file.
declare(strict_types=1);

require_once __DIR__ . '/base.php';
require_once __DIR__ . '/cola.php';
require_once __DIR__ . '/paginas.php';

function atender(string $ruta): void
{
    try {
        cargarConfig();
    } catch (Fallo $e) {
        pagina('TPV sin instalar', '<p>' . h($e->getMessage()) . '</p>', null, 503);
        return;
    }
    try {
        $metodo = $_SERVER['REQUEST_METHOD'] ?? 'GET';
        if ($ruta === '/Tpv' && is_string($_GET['action'] ?? null)) {
            atenderCola($_GET['action']);
            return;
        }
        if ($ruta === '/Tpv' && is_string($_GET['entrar'] ?? null)) {
            entrarConCodigo($_GET['entrar']);
            return;
        }
        if ($ruta === '/login') {
            entrar();
            return;
        }
        if ($ruta === '/logo') {
            logo();
            return;
        }
        $usuario = usuarioActual();
        match (true) {
            $ruta === '/' || $ruta === '/index.php' => redirigir($usuario === null ? '/login' : '/Tpv'),
            $usuario === null && in_array($ruta, ['/Tpv', '/tickets', '/salir'], true) => redirigir('/login'),
            $ruta === '/Tpv' && $metodo === 'POST' => vender($usuario),
            $ruta === '/Tpv' => pantallaVentas($usuario, isset($_GET['hecho'])
                ? 'Ticket nº ' . (int) $_GET['hecho'] . ' en la cola de impresión' : ''),
            $ruta === '/tickets' => paginaTickets($usuario),
            $ruta === '/salir' => (function () { cerrarSesion(); redirigir('/login'); })(),
            default => pagina('No encontrado', '<p>Esta página no existe.</p>', $usuario, 404),
        };
    } catch (Fallo $e) {
        pagina('Error', '<p class="error" role="alert">' . h($e->getMessage()) . '</p>', null, 500);
    } catch (PDOException $e) {
        error_log('TPV de demostración: ' . $e->getMessage());
        pagina('Error', '<p class="error" role="alert">Error de la base de datos.</p>', null, 500);
    }
}
