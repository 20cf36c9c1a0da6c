"""The peer of bench/crawl/compare: a minimal Scrapy spider for the benchmark shop, with the
same rules as the shop's job file. It starts from the pages given as -a start=URL,URL,...,
makes one item per "article.product" with the same four fields (the title attribute, the
price text through the same pattern, the resolved link, every tag) plus the page's url and
a timestamp, and follows "li.next a" and "h3 a". Concurrency, delay and robots.txt come
from the -s settings that compare passes."""
import datetime

import scrapy


class ListingSpider(scrapy.Spider):
    name = "listing"

    def __init__(self, start="", **kwargs):
        super().__init__(**kwargs)
        self.start_urls = [url for url in start.split(",") if url]

    def parse(self, response):
        for product in response.css("article.product"):
            link = product.css("h3 a::attr(href)").get()
            yield {
                "title": product.css("h3 a::attr(title)").get(),
                "price": product.css(".price::text").re_first(r"([0-9]+\.[0-9]+)"),
                "link": response.urljoin(link) if link is not None else None,
                "tags": product.css(".tag::text").getall(),
                "url": response.url,
                "timestamp": datetime.datetime.now().isoformat(timespec="milliseconds"),
            }
        yield from response.follow_all(css="li.next a")
        yield from response.follow_all(css="h3 a")
