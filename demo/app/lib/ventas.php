<?php
// Sales: a ticket from a few products, its VeriFactu-style record and its
// print job, all in one transaction so that no ticket lacks either.
declare(strict_types=1);

require_once __DIR__ . '/base.php';
require_once __DIR__ . '/escpos.php';

function productos(): array
{
    return bd()->query('SELECT id, nombre, precio FROM productos WHERE activo = 1 ORDER BY id')->fetchAll();
}

function impresorasAgente(): array
{
    return bd()->query('SELECT nombre, ancho, predeterminada FROM impresoras ORDER BY predeterminada DESC, nombre')
        ->fetchAll();
}

function nombreEmpresa(): string
{
    $n = bd()->query('SELECT nombre FROM empresa WHERE id = 1')->fetchColumn();
    return $n === false || $n === '' ? 'Brevanto TPV' : (string) $n;
}

/**
 * @param array<int|string,mixed> $cantidades product id => quantity
 * @param string $impresora a printer the agent reported, or "" for its default
 * @return int the ticket number
 */
function venderTicket(string $nick, array $cantidades, string $impresora): int
{
    $lineas = [];
    $total = 0;
    foreach (productos() as $p) {
        $cantidad = filter_var($cantidades[$p['id']] ?? 0, FILTER_VALIDATE_INT, ['options' => ['min_range' => 0, 'max_range' => 99]]);
        if ($cantidad === false) {
            throw new Fallo('cantidad no válida para ' . $p['nombre']);
        }
        if ($cantidad > 0) {
            $lineas[] = ['producto' => $p['nombre'], 'cantidad' => $cantidad, 'precio' => (int) $p['precio']];
            $total += $cantidad * (int) $p['precio'];
        }
    }
    if ($lineas === []) {
        throw new Fallo('elige al menos un producto');
    }

    // The ticket is laid out for the paper of the printer it goes to.
    $ancho = 80;
    $conocida = false;
    foreach (impresorasAgente() as $imp) {
        if ($impresora === '' ? (int) $imp['predeterminada'] === 1 : $imp['nombre'] === $impresora) {
            $ancho = (int) $imp['ancho'] ?: 80;
            $conocida = true;
        }
    }
    if ($impresora !== '' && !$conocida) {
        throw new Fallo('esa impresora no está en la lista del agente');
    }

    $bd = bd();
    $bd->beginTransaction();
    try {
        $fecha = date('Y-m-d H:i:s');
        $bd->prepare('INSERT INTO tickets (fecha, usuario, total) VALUES (?, ?, ?)')->execute([$fecha, $nick, $total]);
        $id = (int) $bd->lastInsertId();
        $st = $bd->prepare('INSERT INTO ticket_lineas (ticket, producto, cantidad, precio) VALUES (?, ?, ?, ?)');
        foreach ($lineas as $l) {
            $st->execute([$id, $l['producto'], $l['cantidad'], $l['precio']]);
        }

        // Each record carries the digest of the one before, as VeriFactu asks.
        $anterior = $bd->query('SELECT huella FROM vf_registros ORDER BY id DESC LIMIT 1 FOR UPDATE')->fetchColumn()
            ?: str_repeat('0', 64);
        $huella = hash('sha256', "$anterior|$id|$fecha|$total");
        $bd->prepare('INSERT INTO vf_registros (ticket, huella, anterior, creado) VALUES (?, ?, ?, ?)')
            ->execute([$id, $huella, $anterior, $fecha]);

        $bytes = ticketEscpos(['id' => $id, 'fecha' => $fecha, 'empresa' => nombreEmpresa(),
            'lineas' => $lineas, 'total' => $total], $ancho);
        $bd->prepare("INSERT INTO cola_impresion (creado, ticket, destino, impresora, ancho, escpos, estado, actualizado)
            VALUES (?, ?, ?, ?, ?, ?, 'pendiente', ?)")
            ->execute([$fecha, $id, "Ticket nº $id", $impresora, $ancho, $bytes, $fecha]);
        $bd->commit();
        return $id;
    } catch (Throwable $e) {
        $bd->rollBack();
        throw $e;
    }
}

function listaTickets(): array
{
    // The newest print job of each ticket tells how its printing went.
    return bd()->query('SELECT t.id, t.fecha, t.usuario, t.total, c.estado AS impresion, c.error
        FROM tickets t
        LEFT JOIN cola_impresion c ON c.id = (SELECT MAX(id) FROM cola_impresion WHERE ticket = t.id)
        ORDER BY t.id DESC LIMIT 100')->fetchAll();
}
