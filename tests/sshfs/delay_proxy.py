"""A TCP proxy on localhost that holds each chunk for a set time in each direction, so that a
connection through it has the round trip of a distant server (2 x DELAY_MS) at full bandwidth.
Prints the port it listens on once it does. Run with python3.
Usage: delay_proxy.py TARGET_PORT DELAY_MS"""
import asyncio
import sys
import time


async def carry(reader, writer, delay):
    """Copies `reader` to `writer`, each chunk sent `delay` seconds after it came, in order."""
    chunks = asyncio.Queue()

    async def send():
        while True:
            due, data = await chunks.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            chunks.put_nowait((time.monotonic() + delay, data))
    finally:
        chunks.put_nowait((0, None))
        await sender


async def main():
    target, delay = int(sys.argv[1]), int(sys.argv[2]) / 1000

    async def serve(client_reader, client_writer):
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        await asyncio.gather(carry(client_reader, server_writer, delay),
                             carry(server_reader, client_writer, delay),
                             return_exceptions=True)

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
